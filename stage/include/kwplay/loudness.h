// SPDX-License-Identifier: MIT
// A song's loudness: the EBU R128 integrated loudness and sample peak of one
// pass of its exact stream (libebur128), and the ReplayGain 2.0 track gain
// that brings it to -18 LUFS, lowered so the peak stays at or below full scale.
// Threading: any thread; each call and each meter is independent.
#pragma once

#include <cmath>
#include <cstddef>
#include <memory>

struct Loudness {
  double integratedLufs = -HUGE_VAL;  // -HUGE_VAL (minus infinity) for silence
  double samplePeak = 0.0;            // the largest |sample|, 1.0 = full scale
  double trackGainDb = 0.0;           // 0 for silence
};

constexpr double kReferenceLufs = -18.0;  // ReplayGain 2.0's reference level

// The track gain for a measured loudness and peak.
double TrackGain(double integratedLufs, double samplePeak);

// Measures `frames` frames (negative: one pass) of the exact stream from the start of the module
// in the `size` bytes at `image`, which are copied (the caller's stay as they
// are). False when they are not a module or memory runs out. The stream is
// rendered on one thread and measured on another, so a two-core machine
// measures at the speed of the slower of the two.
bool MeasureLoudness(const unsigned char* image, size_t size, long long frames, Loudness& result);

// Measures any stereo 44100 Hz float stream as it goes by (a file being written).
class LoudnessMeter {
 public:
  LoudnessMeter();  // throws std::bad_alloc
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;
  void Add(const float* samples, size_t frames);
  // 16-bit samples (x / 32768), as the exact stream's bytes * 256 are.
  void AddS16(const short* samples, size_t frames);
  Loudness Result() const;

 private:
  struct State;
  std::unique_ptr<State> state;
};
