// SPDX-License-Identifier: MIT
// Output at a rate other than the stream's 44100 Hz: libsoxr's high-quality
// recipe over stereo float frames, after the output stage. At 44100 Hz the
// doors make none, so the exact stream stays exact.
// Threading: one thread at a time (the one pulling the stream).
#pragma once

#include <cstddef>

class Resampler {
 public:
  static constexpr int kMinRate = 8000, kMaxRate = 192000;  // Hz
#if defined(__EMSCRIPTEN__)
  static constexpr bool kAvailable = false;  // the browser build has no libsoxr
#else
  static constexpr bool kAvailable = true;
#endif

  // From 44100 Hz to `rate`. Throws std::bad_alloc when libsoxr cannot make one.
  explicit Resampler(int rate);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  int Rate() const { return rate; }
  // Takes up to `frames` frames of `in` (null: the stream has ended, give
  // out what is held) and gives up to `room` frames into `out`; `used` says
  // how many it took. Returns the frames given.
  size_t Process(const float* in, size_t frames, size_t& used, float* out, size_t room);
  // After a jump in the stream: nothing held from the old place.
  void Clear();

 private:
  int rate;
  void* soxr = nullptr;
};
