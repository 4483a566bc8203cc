// SPDX-License-Identifier: MIT
// Rendering, seeking, the position, passes and the voices.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kwplay/player.h"
#include "song_handle.h"

namespace {

bool ValidFrames(int64_t frames) { return frames >= 0 && frames <= KWPLAY_MAX_RENDER_FRAMES; }

// Frames the song may still render of the `frames` asked for.
int64_t Available(const kwplay_song& song, int64_t frames) {
  int64_t at = song.renderer.GetFrame();
  int64_t end = song.EndFrame();
  return at >= end ? 0 : std::min(frames, end - at);
}

// Renders through a small buffer of the stream's own bytes, converting each,
// or, while the output stage is on, through the stage, which writes the
// output's form itself; at another output rate, the resampler's floats go
// through `staged`, which converts a run of them.
template <typename Sample, typename Convert, typename ConvertStaged>
int64_t RenderConverted(kwplay_song* song, Sample* out, int64_t frames, Convert convert, ConvertStaged staged) {
  if (!song) return KWPLAY_ERROR_ARGUMENT;
  if (!out || !ValidFrames(frames)) return song->Fail(KWPLAY_ERROR_ARGUMENT);
  try {
    float samples[2 * KWPLAY_FRAMES_PER_TICK];
    if (song->rate.resampler) {  // another output rate: always through floats
      int64_t done = 0;
      for (int64_t got; done < frames; done += got) {
        got = RenderResampled(*song, samples, std::min<int64_t>(frames - done, KWPLAY_FRAMES_PER_TICK));
        if (got == 0) break;
        staged(samples, out + 2 * done, static_cast<size_t>(2 * got));
      }
      song->Succeed();
      return done;
    }
    const int64_t total = Available(*song, frames);
    signed char bytes[2 * KWPLAY_FRAMES_PER_TICK];
    for (int64_t done = 0; done < total;) {
      int64_t run = std::min<int64_t>(total - done, KWPLAY_FRAMES_PER_TICK);
      song->renderer.Render(bytes, run);
      if (song->stage.IsOn()) {
        song->stage.Process(bytes, out + 2 * done, run);
      } else {
        for (int64_t i = 0; i < 2 * run; ++i) out[2 * done + i] = convert(bytes[i]);
      }
      done += run;
    }
    song->Succeed();
    return total;
  } catch (...) {
    return song->Fail(KWPLAY_ERROR_MEMORY);
  }
}

}  // namespace

extern "C" {

int kwplay_set_passes(kwplay_song* song, int passes) {
  if (!song) return KWPLAY_ERROR_ARGUMENT;
  if (passes < 0) return song->Fail(KWPLAY_ERROR_ARGUMENT);
  song->passes = passes;
  return song->Succeed();
}

int kwplay_get_passes(const kwplay_song* song) { return song ? song->passes : KWPLAY_ERROR_ARGUMENT; }

int64_t kwplay_render_s8(kwplay_song* song, int8_t* out, int64_t frames) {
  if (!song) return KWPLAY_ERROR_ARGUMENT;
  if (!out || !ValidFrames(frames)) return song->Fail(KWPLAY_ERROR_ARGUMENT);
  if (song->stage.IsOn() || song->rate.resampler) return song->Fail(KWPLAY_ERROR_STAGE_ON);
  try {
    const int64_t total = Available(*song, frames);
    song->renderer.Render(reinterpret_cast<signed char*>(out), total);
    song->Succeed();
    return total;
  } catch (...) {
    return song->Fail(KWPLAY_ERROR_MEMORY);
  }
}

// The same conversions as the audio output's 16-bit and float formats.
int64_t kwplay_render_s16(kwplay_song* song, int16_t* out, int64_t frames) {
  return RenderConverted(song, out, frames, [](signed char b) { return static_cast<int16_t>(b * 256); },
                         &OutputStage::ToS16);
}

int64_t kwplay_render_f32(kwplay_song* song, float* out, int64_t frames) {
  return RenderConverted(song, out, frames, [](signed char b) { return static_cast<float>(b) / 128.0f; },
                         [](const float* in, float* to, size_t count) { std::copy(in, in + count, to); });
}

int kwplay_seek_frame(kwplay_song* song, int64_t frame) {
  if (!song) return KWPLAY_ERROR_ARGUMENT;
  if (frame < 0 || frame > KWPLAY_MAX_SEEK_FRAMES) return song->Fail(KWPLAY_ERROR_ARGUMENT);
  try {
    // At another output rate the frame is one of that rate.
    song->renderer.Seek(std::min(song->FromOutputFrames(frame), song->EndFrame()));
    song->stage.Restart();  // no glide from the old place
    if (song->rate.resampler) RestartOutputRate(*song, std::min(frame, song->ToOutputFrames(song->EndFrame())));
    return song->Succeed();
  } catch (...) {
    return song->Fail(KWPLAY_ERROR_MEMORY);
  }
}

int kwplay_seek_seconds(kwplay_song* song, double seconds) {
  if (!song) return KWPLAY_ERROR_ARGUMENT;
  // Also refuses NaN, before it reaches a conversion.
  const int rate = kwplay_get_output_rate(song);
  if (!(seconds >= 0.0) || seconds * rate > static_cast<double>(KWPLAY_MAX_SEEK_FRAMES))
    return song->Fail(KWPLAY_ERROR_ARGUMENT);
  return kwplay_seek_frame(song, std::llround(seconds * rate));
}

int kwplay_seek_tick(kwplay_song* song, int64_t tick) {
  if (!song) return KWPLAY_ERROR_ARGUMENT;
  if (tick < 0 || tick > KWPLAY_MAX_SEEK_FRAMES / KWPLAY_FRAMES_PER_TICK) return song->Fail(KWPLAY_ERROR_ARGUMENT);
  return kwplay_seek_frame(song, song->ToOutputFrames(tick * KWPLAY_FRAMES_PER_TICK));
}

int kwplay_set_threads(kwplay_song* song, int allowed) {
  if (!song) return KWPLAY_ERROR_ARGUMENT;
  if (allowed != 0 && allowed != 1) return song->Fail(KWPLAY_ERROR_ARGUMENT);
  song->renderer.GetPlayer().AllowSeekThread(allowed == 1);
  return song->Succeed();
}

int kwplay_get_threads(const kwplay_song* song) {
  return song ? (const_cast<kwplay_song*>(song)->renderer.GetPlayer().SeekThreadAllowed() ? 1 : 0)
              : KWPLAY_ERROR_ARGUMENT;
}

int64_t kwplay_get_position_frames(const kwplay_song* song) {
  if (!song) return KWPLAY_ERROR_ARGUMENT;
  return song->rate.resampler ? song->rate.frame : song->renderer.GetFrame();
}

double kwplay_get_position_seconds(const kwplay_song* song) {
  if (!song) return KWPLAY_ERROR_ARGUMENT;
  return static_cast<double>(kwplay_get_position_frames(song)) / kwplay_get_output_rate(song);
}

int kwplay_get_sequencer(const kwplay_song* song, int* step, int* row, int* speed) {
  if (!song) return KWPLAY_ERROR_ARGUMENT;
  SongPosition position = const_cast<kwplay_song*>(song)->renderer.GetPlayer().GetSongPosition();
  if (step) *step = position.step;
  if (row) *row = position.row;
  if (speed) *speed = position.speed;
  return KWPLAY_OK;
}

// The calls any thread may make report only through their result: the last
// error belongs to the thread that renders, and one of these landing between
// its render and its kwplay_last_error would make the two disagree.
int kwplay_set_mute_mask(kwplay_song* song, unsigned mask) {
  if (!song || mask > 15) return KWPLAY_ERROR_ARGUMENT;
  song->renderer.GetPlayer().SetMuteMask(mask);
  return KWPLAY_OK;
}

unsigned kwplay_get_mute_mask(const kwplay_song* song) {
  return song ? const_cast<kwplay_song*>(song)->renderer.GetPlayer().GetMuteMask() : 0;
}

int kwplay_get_voice_level(const kwplay_song* song, int voice) {
  if (!song || voice < 0 || voice > 3) return KWPLAY_ERROR_ARGUMENT;
  return const_cast<kwplay_song*>(song)->renderer.GetPlayer().GetVoiceLevel(voice);
}

}  // extern "C"
