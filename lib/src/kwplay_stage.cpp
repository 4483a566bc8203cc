// SPDX-License-Identifier: MIT
// The output stage's settings and the song's loudness (calls that may run on
// any thread while another renders, and leave the last error alone), and the
// output rate (the owning thread's, as rendering is).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "song_handle.h"

namespace {

// One pass from the start, measured once and kept.
int MeasureOnce(kwplay_song& song, Loudness& out) {
  // Held through the whole measurement, so a second thread that asks meanwhile waits here, then
  // finds the figures ready instead of measuring again.
  std::lock_guard<std::mutex> lock(song.loudnessMutex);
  if (!song.loudnessMeasured) {
    // kwplay_set_threads(song, 0) forbids the helper thread here as for seeks.
    const bool mayUseThread = song.renderer.GetPlayer().SeekThreadAllowed();
    // Reads `original`, as the renderer has already changed `image` in place. A failure returns
    // before the flag is set, so a later call tries again.
    if (!MeasureLoudness(song.original.data(), song.original.size(), song.details.frames, song.loudness,
                         mayUseThread))
      return KWPLAY_ERROR_MEMORY;
    song.loudnessMeasured = true;
    song.stage.SetNormalizeGain(song.loudness.trackGainDb);
  }
  out = song.loudness;
  return KWPLAY_OK;
}

}  // namespace

// Rounds to the nearest frame: at 48000 Hz, 100 stream frames make 108.84, so 109. INT64_MAX
// stands for "no end" and must come through unscaled.
int64_t kwplay_song::ToOutputFrames(int64_t frames) const {
  if (!rate.resampler || frames == INT64_MAX) return frames;
  return std::llround(static_cast<double>(frames) * rate.resampler->Rate() / KWPLAY_SAMPLE_RATE);
}

// The way back need not be exact: at 8000 Hz, stream frame 100 becomes 18, and 18 gives 99.2, so
// 99.
int64_t kwplay_song::FromOutputFrames(int64_t frames) const {
  if (!rate.resampler) return frames;
  return std::llround(static_cast<double>(frames) * KWPLAY_SAMPLE_RATE / rate.resampler->Rate());
}

int64_t RenderResampled(kwplay_song& song, float* out, int64_t frames) {
  kwplay_song::OutputRate& r = song.rate;
  const int64_t end = song.ToOutputFrames(song.EndFrame());
  // With the end at 48000 and the next frame at 47900, a request for 512 gives 100. An endless
  // song keeps INT64_MAX as its end, so the request stands.
  const int64_t total = r.frame >= end ? 0 : std::min(frames, end - r.frame);
  signed char bytes[2 * KWPLAY_FRAMES_PER_TICK];
  for (int64_t done = 0; done < total;) {
    // Taken before the block below is rendered, so it is 0 only in a pass that had nothing more to
    // render.
    const int64_t left = song.EndFrame() - song.renderer.GetFrame();
    // Refills only once the last block is used up, as rendering writes over `pending` from its
    // start.
    if (r.pendingFrames == 0 && left > 0) {
      const int64_t run = std::min<int64_t>(left, KWPLAY_FRAMES_PER_TICK);
      song.renderer.Render(bytes, run);
      if (song.stage.IsOn())
        song.stage.Process(bytes, r.pending, run);
      else
        for (int64_t i = 0; i < 2 * run; ++i) r.pending[i] = bytes[i] / 128.0f;
      r.pendingAt = 0;
      r.pendingFrames = static_cast<size_t>(run);
    }
    const size_t room = static_cast<size_t>(std::min<int64_t>(total - done, 1 << 16));
    size_t used = 0;
    // Nothing pending here means the song has ended, since the refill above gives at least one
    // frame otherwise; null then asks the resampler for what it still holds.
    const size_t given = r.pendingFrames
                             ? r.resampler->Process(r.pending + 2 * r.pendingAt, r.pendingFrames, used,
                                                    out + 2 * done, room)
                             : r.resampler->Process(nullptr, 0, used, out + 2 * done, room);
    // When `out` fills first, the frames not taken stay in `pending` for the next pass or the next
    // call.
    r.pendingAt += used;
    r.pendingFrames -= used;
    if (given == 0 && r.pendingFrames == 0 && left <= 0) {
      // All it held is out; the rounding of the length may ask a frame more.
      std::fill(out + 2 * done, out + 2 * total, 0.0f);
      break;
    }
    done += static_cast<int64_t>(given);
  }
  r.frame += total;
  return total;
}

// Resets this side only; the renderer and the stage keep their places. Pending frames go too, as
// they were rendered from the old place.
void RestartOutputRate(kwplay_song& song, int64_t outputFrame) {
  song.rate.frame = outputFrame;
  song.rate.pendingAt = song.rate.pendingFrames = 0;
  if (song.rate.resampler) song.rate.resampler->Clear();
}

extern "C" {

int kwplay_set_stereo_separation(kwplay_song* song, double percent) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
  if (!song || !(percent >= OutputStage::kMinWidth && percent <= OutputStage::kMaxWidth)) return KWPLAY_ERROR_ARGUMENT;
  song->stage.SetWidth(percent);
  return KWPLAY_OK;
}

int kwplay_set_gain(kwplay_song* song, double db) {
  if (!song || !(db >= OutputStage::kMinGain && db <= OutputStage::kMaxGain)) return KWPLAY_ERROR_ARGUMENT;
  song->stage.SetGain(db);
  return KWPLAY_OK;
}

int kwplay_set_normalize(kwplay_song* song, int on) {
  if (!song || (on != 0 && on != 1)) return KWPLAY_ERROR_ARGUMENT;
  // Measuring comes before the switch, so the gain is in the stage when it starts to apply, and a
  // failure leaves the setting as it was.
  if (on) {
    Loudness loudness;
    if (int code = MeasureOnce(*song, loudness); code != KWPLAY_OK) return code;
  }
  song->stage.SetNormalize(on == 1);
  return KWPLAY_OK;
}

int kwplay_set_crossfeed(kwplay_song* song, int level) {
  if (!song || level < KWPLAY_CROSSFEED_OFF || level > KWPLAY_CROSSFEED_JMEIER) return KWPLAY_ERROR_ARGUMENT;
  static_assert(static_cast<int>(Crossfeed::kJmeier) == KWPLAY_CROSSFEED_JMEIER, "the levels number alike");
  // The cast relies on both lists of levels running in the same order from off.
  song->stage.SetCrossfeed(static_cast<Crossfeed>(level));
  return KWPLAY_OK;
}

int kwplay_set_output_rate(kwplay_song* song, int hz) {
  if (!song) return KWPLAY_ERROR_ARGUMENT;
  if (hz < Resampler::kMinRate || hz > Resampler::kMaxRate) return song->Fail(KWPLAY_ERROR_ARGUMENT);
  if (hz != KWPLAY_SAMPLE_RATE && !Resampler::kAvailable) return song->Fail(KWPLAY_ERROR_UNAVAILABLE);
  try {
    const int64_t at = song->renderer.GetFrame();
    song->rate.resampler.reset();
    if (hz != KWPLAY_SAMPLE_RATE) song->rate.resampler = std::make_unique<Resampler>(hz);
    // Must follow the new resampler, whose rate ToOutputFrames reads: stream frame 44100 becomes
    // 48000 at 48000 Hz.
    RestartOutputRate(*song, song->ToOutputFrames(at));
    return song->Succeed();
  } catch (...) {
    return song->Fail(KWPLAY_ERROR_MEMORY);
  }
}

int kwplay_get_output_rate(const kwplay_song* song) {
  if (!song) return KWPLAY_ERROR_ARGUMENT;
  return song->rate.resampler ? song->rate.resampler->Rate() : KWPLAY_SAMPLE_RATE;
}

int kwplay_get_loudness(kwplay_song* song, kwplay_loudness* out) {
  if (!song || !out) return KWPLAY_ERROR_ARGUMENT;
  Loudness loudness;
  if (int code = MeasureOnce(*song, loudness); code != KWPLAY_OK) return code;
  *out = {loudness.integratedLufs, loudness.samplePeak, loudness.trackGainDb};
  return KWPLAY_OK;
}

int kwplay_set_loudness(kwplay_song* song, const kwplay_loudness* measured) {
  if (!song || !measured) return KWPLAY_ERROR_ARGUMENT;
  // Only figures a measurement can give, so the gain stays within reason:
  // nothing far below the absolute gate (-70 LUFS) but silence, and no peak
  // beyond the 8-bit samples' full scale.
  constexpr double kQuietest = -80.0;
  const double lufs = measured->integrated_lufs, peak = measured->sample_peak;
  // Minus infinity passes as silence; NaN fails every comparison and plus infinity fails isfinite,
  // so both are refused.
  if (!(lufs == -HUGE_VAL || (lufs >= kQuietest && std::isfinite(lufs))) || !(peak >= 0.0 && peak <= 1.0))
    return KWPLAY_ERROR_ARGUMENT;
  Loudness loudness;
  loudness.integratedLufs = lufs;
  loudness.samplePeak = peak;
  // Worked out afresh from the two figures; the caller's own track gain is not read.
  loudness.trackGainDb = TrackGain(lufs, peak);
  // Waits for a measurement under way, then replaces its result. With the flag set, MeasureOnce
  // hands out these figures without measuring.
  std::lock_guard<std::mutex> lock(song->loudnessMutex);
  song->loudness = loudness;
  song->loudnessMeasured = true;
  song->stage.SetNormalizeGain(loudness.trackGainDb);
  return KWPLAY_OK;
}

}  // extern "C"
