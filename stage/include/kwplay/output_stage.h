// SPDX-License-Identifier: MIT
// The output stage: listening comfort after the exact stream, never inside it.
// Per frame, with the exact samples as l = L/128 and r = R/128 and a width s
// (percent): m = (l + r)/2, d = (l - r)/2 * s/100, l' = m + d, r' = m - d;
// then the gain (dB) and, when chosen, the song's normalising gain; then,
// when chosen, the crossfeed (libbs2b's filter, held within -1..1). 16-bit output rounds x * 32768 to the
// nearest and clamps; float output is not clamped.
// With every setting at its default the stage is off: the doors bypass it and
// hand out the exact stream as before, so nothing of it costs anything.
//
// Map (stage/): output_stage.h, this; loudness.h, the loudness measurement
// (libebur128) that gives the normalising gain. Both sit on the engine.
// Threading: the setters and getters run on any thread (relaxed atomics); the
// thread that pulls the stream alone calls Process, Restart and the converters.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// libbs2b's three standard crossfeed levels.
enum class Crossfeed { kOff, kDefault, kCmoy, kJmeier };

struct CrossfeedFilter;  // the filter's state, the stage's own

class OutputStage {
 public:
  static constexpr double kMinWidth = 0.0, kMaxWidth = 200.0, kPlainWidth = 100.0;  // percent
  static constexpr double kMinGain = -60.0, kMaxGain = 12.0;                          // dB
  static constexpr int kRampFrames = 882;  // one 20-ms block: a live change glides over it

  // Throws std::bad_alloc when the crossfeed filter cannot be had.
  OutputStage();
  ~OutputStage();
  OutputStage(const OutputStage&) = delete;
  OutputStage& operator=(const OutputStage&) = delete;

  // Values beyond the ranges are held at their ends (the doors refuse them first).
  void SetWidth(double percent);
  void SetGain(double db);
  // The song's normalising gain (dB, from MeasureLoudness) and whether it applies.
  void SetNormalizeGain(double db);
  void SetNormalize(bool on);
  void SetCrossfeed(Crossfeed level);

  double GetWidth() const { return width.load(std::memory_order_relaxed); }
  double GetGain() const { return gain.load(std::memory_order_relaxed); }
  bool GetNormalize() const { return normalize.load(std::memory_order_relaxed); }
  double GetNormalizeGain() const { return normalizeGain.load(std::memory_order_relaxed); }
  Crossfeed GetCrossfeed() const { return static_cast<Crossfeed>(crossfeed.load(std::memory_order_relaxed)); }
  // True when any setting is away from its default: the stream then goes through Process.
  bool IsOn() const;

  // `frames` frames of the exact stream (left, right signed bytes) into
  // 2 * frames floats, or straight into their 16-bit form (ToS16's, the same
  // samples either way). The first block after construction or Restart takes
  // the settings at once; later changes ramp over the next kRampFrames frames.
  void Process(const signed char* in, float* out, long long frames);
  void Process(const signed char* in, int16_t* out, long long frames);
  // After a jump in the stream: no ramp from the old place, the filter emptied.
  void Restart() { restart = true; }

  static void ToS16(const float* in, int16_t* out, size_t samples);
  // The 16-bit form of one sample: round(x * 32768), held in -32768..32767.
  static int16_t SampleToS16(float x);

 private:
  struct Applied {
    float width = 1.0f;  // s / 100
    float factor = 1.0f; // the linear gain, normalising included
  };
  Applied Target();
  void ApplyCrossfeed();
  template <typename Sample>
  void Run(const signed char* in, Sample* out, long long frames);
  void Glide(const signed char* in, float* out, long long frames);
  template <typename Sample>
  void Steady(const signed char* in, Sample* out, long long frames);

  std::atomic<double> width{kPlainWidth};
  std::atomic<double> gain{0.0};
  std::atomic<double> normalizeGain{0.0};
  std::atomic<bool> normalize{false};
  std::atomic<int> crossfeed{static_cast<int>(Crossfeed::kOff)};
  std::atomic<bool> restart{true};

  // The pulling thread's own.
  Applied applied;   // what the last frame used
  Applied glideTo;   // where the glide under way ends
  int glideLeft = 0; // its frames still to come
  float widthStep = 0.0f, factorStep = 0.0f;
  int appliedCrossfeed = static_cast<int>(Crossfeed::kOff);
  double factorDb = 0.0;     // the gain the factor below is of: a power is
  float factor = 1.0f;       // worked out only when the gain changes
  CrossfeedFilter* filter = nullptr;
};
