// SPDX-License-Identifier: MIT
// What a kwplay_song holds: its own copy of the module image, the detached
// renderer over it, the details found once at open, and the last error.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "kwplay/kwplay.h"
#include "kwplay/loudness.h"
#include "kwplay/output_stage.h"
#include "kwplay/resampler.h"
#include "kwplay/song_details.h"
#include "kwplay/song_stream.h"

struct FreeImage {
  void operator()(unsigned char* image) const { std::free(image); }
};
using ImagePtr = std::unique_ptr<unsigned char, FreeImage>;  // malloc'd, so a cut module can grow in place

struct kwplay_song {
  kwplay_song(ImagePtr bytes, size_t size, const SongDetails& details)
      : image(std::move(bytes)), renderer(image.get(), size), details(details),
        original(image.get(), image.get() + size) {}

  // Declared before the renderer: the module works in place on it.
  ImagePtr image;
  SongRenderer renderer;
  SongDetails details;  // read once at open, from the file as it was
  int passes = 1;
  // Written only by the calls of the thread that owns the song (the any-thread
  // calls leave it alone); mutable, as the const getters report through it too.
  mutable std::atomic<int> lastError{KWPLAY_OK};

  // The output stage after the exact stream, set from any thread.
  OutputStage stage;
  // The image as it was before Start converted it in place: the loudness is
  // measured on a renderer of its own, over a copy of it.
  const std::vector<unsigned char> original;
  std::mutex loudnessMutex;  // measured once, by the first thread that asks
  bool loudnessMeasured = false;
  Loudness loudness;

  // Output at another rate than 44100 Hz (kwplay_set_output_rate), after the
  // stage; none at 44100 Hz, where the stream stays exact. The owning thread's.
  struct OutputRate {
    std::unique_ptr<Resampler> resampler;
    int64_t frame = 0;  // the next frame at the output rate
    float pending[2 * KWPLAY_FRAMES_PER_TICK];  // the stage's output not yet taken
    size_t pendingAt = 0, pendingFrames = 0;
  } rate;

  // The frame rendering stops at; INT64_MAX when the song plays for ever.
  int64_t EndFrame() const;
  // Frames of the stream (44100 Hz) as frames of the output rate, and back.
  int64_t ToOutputFrames(int64_t frames) const;
  int64_t FromOutputFrames(int64_t frames) const;
  int Fail(int code) const {
    lastError.store(code, std::memory_order_relaxed);
    return code;
  }
  int Succeed() const {
    lastError.store(KWPLAY_OK, std::memory_order_relaxed);
    return KWPLAY_OK;
  }
};

// `frames` frames at the output rate into `out` (stereo floats), through the
// stage and the resampler; the frames given, short only at the song's end.
int64_t RenderResampled(kwplay_song& song, float* out, int64_t frames);
// After a seek or a new rate: the next frame given is `outputFrame`, nothing held.
void RestartOutputRate(kwplay_song& song, int64_t outputFrame);
