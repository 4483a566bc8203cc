// SPDX-License-Identifier: MIT
// The output stage's arithmetic: width and gain per frame, the ramp of a live
// change, the crossfeed and the 16-bit conversion.
#include "kwplay/output_stage.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <new>

#include "crossfeed_filter.h"

OutputStage::OutputStage() : filter(OpenCrossfeed()) {
  if (!filter) throw std::bad_alloc();
}

OutputStage::~OutputStage() { CloseCrossfeed(filter); }

void OutputStage::SetWidth(double percent) {
  width.store(std::isnan(percent) ? kPlainWidth : std::clamp(percent, kMinWidth, kMaxWidth), std::memory_order_relaxed);
}

void OutputStage::SetGain(double db) {
  gain.store(std::isnan(db) ? 0.0 : std::clamp(db, kMinGain, kMaxGain), std::memory_order_relaxed);
}

void OutputStage::SetNormalizeGain(double db) {
  normalizeGain.store(std::isfinite(db) ? db : 0.0, std::memory_order_relaxed);
}

void OutputStage::SetNormalize(bool on) { normalize.store(on, std::memory_order_relaxed); }

void OutputStage::SetCrossfeed(Crossfeed level) { crossfeed.store(static_cast<int>(level), std::memory_order_relaxed); }

bool OutputStage::IsOn() const {
  return GetWidth() != kPlainWidth || GetGain() != 0.0 || GetNormalize() || GetCrossfeed() != Crossfeed::kOff;
}

OutputStage::Applied OutputStage::Target() {
  const double db = GetGain() + (GetNormalize() ? GetNormalizeGain() : 0.0);
  if (db != factorDb) {
    factorDb = db;
    factor = static_cast<float>(std::pow(10.0, db / 20.0));
  }
  return {static_cast<float>(GetWidth() / 100.0), factor};
}

void OutputStage::ApplyCrossfeed() {
  const int level = crossfeed.load(std::memory_order_relaxed);
  if (level == appliedCrossfeed) return;
  // Switched on (or after a jump): the filter starts from silence, not from
  // whatever it held the last time it ran.
  if (level != static_cast<int>(Crossfeed::kOff)) {
    SetCrossfeedLevel(filter, static_cast<Crossfeed>(level));
    if (appliedCrossfeed == static_cast<int>(Crossfeed::kOff)) ClearCrossfeed(filter);
  }
  appliedCrossfeed = level;
}

void OutputStage::Process(const signed char* in, float* out, long long frames) {
  const Applied target = Target();
  if (restart.exchange(false, std::memory_order_relaxed)) {
    applied = glideTo = target;
    glideLeft = 0;
    appliedCrossfeed = static_cast<int>(Crossfeed::kOff);
    ClearCrossfeed(filter);
  }
  ApplyCrossfeed();
  // A change glides from the old setting to the new over one block (per
  // frame, linearly), so a key held down does not click; a new change starts
  // a new glide from wherever the old one stands.
  if (target.width != glideTo.width || target.factor != glideTo.factor) {
    glideTo = target;
    glideLeft = kRampFrames;
    widthStep = (target.width - applied.width) / kRampFrames;
    factorStep = (target.factor - applied.factor) / kRampFrames;
  }
  long long done = 0;
  for (; glideLeft > 0 && done < frames; ++done) {
    if (--glideLeft == 0) {
      applied = glideTo;  // exactly: the steady loop below is then the formula itself
    } else {
      applied.width += widthStep;
      applied.factor += factorStep;
    }
    const float l = in[2 * done] / 128.0f, r = in[2 * done + 1] / 128.0f;
    const float m = (l + r) * 0.5f, d = (l - r) * 0.5f * applied.width;
    out[2 * done] = (m + d) * applied.factor;
    out[2 * done + 1] = (m - d) * applied.factor;
  }
  // m and d with the 1/128 of the samples, the halving and the gain folded in.
  const float sum = applied.factor / 256.0f, difference = applied.factor * applied.width / 256.0f;
  for (long long i = done; i < frames; ++i) {
    const float l = in[2 * i], r = in[2 * i + 1];
    const float m = (l + r) * sum, d = (l - r) * difference;
    out[2 * i] = m + d;
    out[2 * i + 1] = m - d;
  }
  if (appliedCrossfeed != static_cast<int>(Crossfeed::kOff) && frames > 0)
    RunCrossfeed(filter, out, frames);
}

int16_t OutputStage::SampleToS16(float x) {
  const float scaled = std::nearbyint(x * 32768.0f);
  return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

void OutputStage::ToS16(const float* in, int16_t* out, size_t samples) {
  size_t i = 0;
#if defined(__SSE2__)
  // The same in eight lanes: the conversion rounds to the nearest (the
  // default rounding mode) and the packing clamps. Every value the stage
  // makes lies far inside the 32-bit range the conversion needs.
  const __m128 scale = _mm_set1_ps(32768.0f);
  for (; i + 8 <= samples; i += 8) {
    const __m128i low = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(in + i), scale));
    const __m128i high = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(in + i + 4), scale));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(low, high));
  }
#endif
  for (; i < samples; ++i) out[i] = SampleToS16(in[i]);
}
