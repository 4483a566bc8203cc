// SPDX-License-Identifier: MIT
// A song's loudness: the EBU R128 integrated loudness and sample peak of one
// pass of its exact stream (libebur128), and the ReplayGain 2.0 track gain
// that brings it to -18 LUFS, lowered so the peak stays at or below full scale.
// Threading: any thread; each call and each meter is independent.
#pragma once

#include <cmath>
#include <cstddef>
#include <memory>
#include <string>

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
// are). False when they are not a module or memory runs out. A song of 20
// seconds or more is measured in two halves, which libebur128 then gates as
// one: on two threads where the machine has two cores and `mayUseThread`
// allows, else (and always in the browser build, which has no threads) one
// after the other: the same figures either way.
bool MeasureLoudness(const unsigned char* image, size_t size, long long frames, Loudness& result,
                     bool mayUseThread = true);

// The lines kwplay --info (and the desktop's song details) end with: the
// loudness and the track gain, or, for null, that the song was not measured
// (one that never repeats has no pass to measure, or memory ran out).
std::string LoudnessLines(const Loudness* measured);

// Measures any stereo float stream as it goes by (a file being written).
class LoudnessMeter {
 public:
  // Without `peaks` the meter leaves the sample peak (0) to its user; `rate`
  // is the stream's, in Hz. Throws std::bad_alloc.
  explicit LoudnessMeter(bool peaks = true, int rate = 44100);
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;
  void Add(const float* samples, size_t frames);
  // 16-bit samples (x / 32768), as the exact stream's bytes * 256 are.
  void AddS16(const short* samples, size_t frames);
  Loudness Result() const;

 private:
  friend bool MeasureLoudness(const unsigned char*, size_t, long long, Loudness&, bool);
  struct State;
  std::unique_ptr<State> state;
};
