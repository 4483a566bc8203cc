// SPDX-License-Identifier: MIT
// Measuring loudness with libebur128: one pass of the exact stream, its two
// halves rendered and measured on two threads (one after the other in the
// browser build, which has none).
#include "kwplay/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// WebAssembly without its threads option has no threads to start: the helper
// is left out there rather than tried and refused.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define KW_LOUDNESS_HELPER 0
#else
#define KW_LOUDNESS_HELPER 1
#include <system_error>
#include <thread>
#endif

#include "kwplay/song_length.h"
#include "kwplay/song_stream.h"
#include "kwplay/sound_player.h"

struct LoudnessMeter::State {
  ebur128_state* meter = nullptr;
  ~State() { ebur128_destroy(&meter); }
};

LoudnessMeter::LoudnessMeter(bool peaks, int rate) : state(std::make_unique<State>()) {
  state->meter = ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_I | (peaks ? EBUR128_MODE_SAMPLE_PEAK : 0));
  if (!state->meter) throw std::bad_alloc();
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::Add(const float* samples, size_t frames) {
  ebur128_add_frames_float(state->meter, samples, frames);
}

void LoudnessMeter::AddS16(const short* samples, size_t frames) {
  ebur128_add_frames_short(state->meter, samples, frames);
}

double TrackGain(double integratedLufs, double samplePeak) {
  if (!(integratedLufs > -HUGE_VAL) || !(samplePeak > 0.0)) return 0.0;  // silence: nothing to bring up
  return std::min(kReferenceLufs - integratedLufs, -20.0 * std::log10(samplePeak));
}

Loudness LoudnessMeter::Result() const {
  Loudness result;
  double value = -HUGE_VAL;
  if (ebur128_loudness_global(state->meter, &value) == EBUR128_SUCCESS) result.integratedLufs = value;
  for (unsigned channel = 0; channel < 2 && (state->meter->mode & EBUR128_MODE_SAMPLE_PEAK) == EBUR128_MODE_SAMPLE_PEAK;
       ++channel)
    if (ebur128_sample_peak(state->meter, channel, &value) == EBUR128_SUCCESS)
      result.samplePeak = std::max(result.samplePeak, value);
  result.trackGainDb = TrackGain(result.integratedLufs, result.samplePeak);
  return result;
}

std::string LoudnessLines(const Loudness* measured) {
  if (!measured) return "Loudness:      not measured\n";
  char text[160];
  if (std::isfinite(measured->integratedLufs))
    std::snprintf(text, sizeof text, "Loudness:      %.2f LUFS, sample peak %.4f\n", measured->integratedLufs,
                  measured->samplePeak);
  else
    std::snprintf(text, sizeof text, "Loudness:      silent\n");
  std::string lines = text;
  std::snprintf(text, sizeof text, "Track gain:    %+.2f dB (ReplayGain 2.0)\n", measured->trackGainDb);
  return lines + text;
}

namespace {

// One stretch of the song, measured on a renderer of its own.
struct Stretch {
  long long first = 0, frames = 0;
  std::unique_ptr<LoudnessMeter> meter;
  int peak = 0;  // the largest |byte| of the exact stream
  bool ok = false;
};

// The exact stream in 16-bit form (each byte * 256, which libebur128 reads as
// byte / 128 exactly) into the stretch's meter.
void MeasureStretch(const unsigned char* image, size_t size, Stretch& stretch) noexcept {
  try {
    // The renderer converts its image in place: each gets a copy of its own.
    std::vector<unsigned char> copy(image, image + size);
    SongRenderer renderer(copy.data(), copy.size());
    if (renderer.Start() != StartResult::kPlaying) return;
    if (stretch.first > 0) renderer.Seek(stretch.first);
    constexpr long long kChunk = 16384;
    std::vector<signed char> bytes(2 * kChunk);
    std::vector<short> samples(bytes.size());
    for (long long at = 0; at < stretch.frames; at += kChunk) {
      const long long run = std::min(kChunk, stretch.frames - at);
      renderer.Render(bytes.data(), run);
      // The lowest and highest byte rather than the largest |byte|: a loop
      // the compiler runs sixteen bytes at a time.
      signed char lowest = 0, highest = 0;
      for (long long i = 0; i < 2 * run; ++i) {
        samples[i] = static_cast<short>(bytes[i] * 256);
        lowest = std::min(lowest, bytes[i]);
        highest = std::max(highest, bytes[i]);
      }
      stretch.peak = std::max({stretch.peak, -static_cast<int>(lowest), static_cast<int>(highest)});
      stretch.meter->AddS16(samples.data(), static_cast<size_t>(run));
    }
    stretch.ok = true;
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

bool MeasureLoudness(const unsigned char* image, size_t size, long long frames, Loudness& result, bool mayUseThread) {
  try {
    if (frames < 0) {
      std::vector<unsigned char> copy(image, image + size);
      SongRenderer renderer(copy.data(), copy.size());
      if (renderer.Start() != StartResult::kPlaying) return false;
      frames = MeasureSongLength(renderer.GetModule()).ticks * kBlockFrames;
    }
    // Two stretches, each rendering and measuring half, on two threads where
    // the machine has the cores and the caller allows it; libebur128 gates the
    // blocks of both as one song. The split does not depend on the machine, so
    // every machine gives the same figures. They meet on a 100-ms boundary of the meters' own, so only the
    // three 400-ms blocks that would straddle it are left out (a few in a
    // thousand; the tests hold the result to an independent measurement).
    constexpr long long kSegment = kFramesPerSecond / 10;
    const bool split = frames >= 20 * kFramesPerSecond;
    std::vector<Stretch> stretches(split ? 2 : 1);
    const long long half = frames / 2 / kSegment * kSegment;
    stretches[0].frames = split ? half : frames;
    if (split) stretches[1].first = half, stretches[1].frames = frames - half;
    // The peak of 8-bit samples is their largest byte, cheaper found here than by the meter.
    for (Stretch& stretch : stretches) stretch.meter = std::make_unique<LoudnessMeter>(false);
#if KW_LOUDNESS_HELPER
    bool threaded = split && mayUseThread && std::thread::hardware_concurrency() > 1;
    std::thread helper;
    if (threaded) {
      try {
        helper = std::thread(MeasureStretch, image, size, std::ref(stretches[1]));
      } catch (const std::system_error&) {
        threaded = false;
      }
    }
#else
    const bool threaded = false;
    (void)mayUseThread;
#endif
    if (split && !threaded) MeasureStretch(image, size, stretches[1]);  // one after the other
    MeasureStretch(image, size, stretches[0]);
#if KW_LOUDNESS_HELPER
    if (helper.joinable()) helper.join();
#endif
    std::vector<ebur128_state*> states;
    for (const Stretch& stretch : stretches) {
      if (!stretch.ok) return false;
      states.push_back(stretch.meter->state->meter);
    }
    result = Loudness();
    double value = -HUGE_VAL;
    if (ebur128_loudness_global_multiple(states.data(), states.size(), &value) == EBUR128_SUCCESS)
      result.integratedLufs = value;
    for (const Stretch& stretch : stretches)
      result.samplePeak = std::max(result.samplePeak, stretch.peak / 128.0);
    result.trackGainDb = TrackGain(result.integratedLufs, result.samplePeak);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
