// SPDX-License-Identifier: MIT
// The output stage's arithmetic: width and gain per frame, the ramp of a live
// change, the crossfeed and the 16-bit conversion. Outside a glide, with SSE2,
// a frame goes from its bytes to its output in one pass.
#include "kwplay/output_stage.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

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
    SetCrossfeedLevel(*filter, static_cast<Crossfeed>(level));
    if (appliedCrossfeed == static_cast<int>(Crossfeed::kOff)) ClearCrossfeed(*filter);
  }
  appliedCrossfeed = level;
}

void OutputStage::Process(const signed char* in, float* out, long long frames) { Run(in, out, frames); }

void OutputStage::Process(const signed char* in, int16_t* out, long long frames) { Run(in, out, frames); }

namespace {

// The glide and the builds without SSE2 go through floats, this many frames at a time.
constexpr long long kScratchFrames = 256;

// Where a run's floats are made: in the output itself when it is float, else
// in `scratch`, from which Convert brings them into the output's form.
float* FloatsFor(float* out, float*) { return out; }
float* FloatsFor(int16_t*, float* scratch) { return scratch; }

void Convert(const float*, float*, long long) {}  // made in place

void Convert(const float* in, int16_t* out, long long frames) {
  OutputStage::ToS16(in, out, static_cast<size_t>(2 * frames));
}

}  // namespace

template <typename Sample>
void OutputStage::Run(const signed char* in, Sample* out, long long frames) {
  const Applied target = Target();
  if (restart.exchange(false, std::memory_order_relaxed)) {
    applied = glideTo = target;
    glideLeft = 0;
    appliedCrossfeed = static_cast<int>(Crossfeed::kOff);
    ClearCrossfeed(*filter);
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
  while (glideLeft > 0 && done < frames) {
    const long long run = std::min({frames - done, static_cast<long long>(glideLeft), kScratchFrames});
    float scratch[2 * kScratchFrames];
    float* const floats = FloatsFor(out + 2 * done, scratch);
    Glide(in + 2 * done, floats, run);
    if (appliedCrossfeed != static_cast<int>(Crossfeed::kOff)) RunCrossfeed(*filter, floats, run);
    Convert(floats, out + 2 * done, run);
    done += run;
  }
  Steady(in + 2 * done, out + 2 * done, frames - done);
}

namespace {

// The formula with the samples' 1/128, the halving and the gain folded in:
// l' = m + d = L * own + R * other and r' = R * own + L * other.
struct Mix {
  float own, other;
};

Mix MixOf(float width, float factor) {
  return {factor * (1.0f + width) / 256.0f, factor * (1.0f - width) / 256.0f};
}

}  // namespace

// Frames within a glide: width and gain step on every frame.
void OutputStage::Glide(const signed char* in, float* out, long long frames) {
  for (long long i = 0; i < frames; ++i) {
    if (--glideLeft == 0) {
      applied = glideTo;  // exactly: the steady loop is then the formula itself
    } else {
      applied.width += widthStep;
      applied.factor += factorStep;
    }
    const float l = in[2 * i] / 128.0f, r = in[2 * i + 1] / 128.0f;
    const float m = (l + r) * 0.5f, d = (l - r) * 0.5f * applied.width;
    out[2 * i] = (m + d) * applied.factor;
    out[2 * i + 1] = (m - d) * applied.factor;
  }
}

#if defined(__SSE2__)

namespace {

// Width and gain on two frames: own * own side + other * other side, as the
// scalar loop computes them.
__m128 Widen(__m128 x, __m128 own, __m128 other) {
  const __m128 swapped = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1));
  return _mm_add_ps(_mm_mul_ps(x, own), _mm_mul_ps(swapped, other));
}

// Four frames of the exact stream, widened: [l0 r0 l1 r1] and [l2 r2 l3 r3].
void LoadFour(const signed char* in, __m128 own, __m128 other, __m128& early, __m128& late) {
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
  const __m128i words = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
  early = Widen(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16)), own, other);
  late = Widen(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(words, words), 16)), own, other);
}

// One frame, widened, in the low half.
__m128 LoadOne(const signed char* in, __m128 own, __m128 other) {
  return Widen(_mm_setr_ps(in[0], in[1], 0.0f, 0.0f), own, other);
}

// ToS16's conversion: round to the nearest, clamp by packing.
__m128i ToWords(__m128 early, __m128 late) {
  const __m128 scale = _mm_set1_ps(32768.0f);
  return _mm_packs_epi32(_mm_cvtps_epi32(_mm_mul_ps(early, scale)), _mm_cvtps_epi32(_mm_mul_ps(late, scale)));
}

void StoreFour(float* out, __m128 early, __m128 late) {
  _mm_storeu_ps(out, early);
  _mm_storeu_ps(out + 4, late);
}

void StoreFour(int16_t* out, __m128 early, __m128 late) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), ToWords(early, late));
}

void StoreOne(float* out, __m128 x) { _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(x)); }

void StoreOne(int16_t* out, __m128 x) {
  const int32_t both = _mm_cvtsi128_si32(ToWords(x, x));
  std::memcpy(out, &both, sizeof both);
}

}  // namespace

// Frames after any glide, in one pass from the bytes to the output: width and
// gain, the crossfeed when on, the conversion.
template <typename Sample>
void OutputStage::Steady(const signed char* in, Sample* out, long long frames) {
  const Mix mix = MixOf(applied.width, applied.factor);
  const __m128 own = _mm_set1_ps(mix.own), other = _mm_set1_ps(mix.other);
  long long i = 0;
  __m128 early, late;
  if (appliedCrossfeed == static_cast<int>(Crossfeed::kOff)) {
    for (; i + 4 <= frames; i += 4) {
      LoadFour(in + 2 * i, own, other, early, late);
      StoreFour(out + 2 * i, early, late);
    }
    for (; i < frames; ++i) StoreOne(out + 2 * i, LoadOne(in + 2 * i, own, other));
    return;
  }
  // The filter's runs of four frames are counted from its last clear. Its
  // output is held within full scale: floats here, 16-bit by the packing.
  constexpr bool kFloat = std::is_same_v<Sample, float>;
  const auto held = [](__m128 y) { return kFloat ? CrossfeedLanes::Held(y) : y; };
  CrossfeedLanes lanes(*filter);
  for (; i < frames && lanes.Phase() != 0; ++i) StoreOne(out + 2 * i, held(lanes.One(LoadOne(in + 2 * i, own, other))));
  // The next four frames are read while the filter works on these: the
  // steps that depend on each other in one turn of the loop are then few
  // enough for the processor to overlap the turns (a tenth faster here).
  if (i + 4 <= frames) {
    LoadFour(in + 2 * i, own, other, early, late);
    for (;; i += 4) {
      __m128 nextEarly = early, nextLate = late;
      const bool more = i + 8 <= frames;
      if (more) LoadFour(in + 2 * i + 8, own, other, nextEarly, nextLate);
      lanes.Four(early, late);
      StoreFour(out + 2 * i, held(early), held(late));
      if (!more) break;
      early = nextEarly, late = nextLate;
    }
    i += 4;
  }
  for (; i < frames; ++i) StoreOne(out + 2 * i, held(lanes.One(LoadOne(in + 2 * i, own, other))));
  lanes.Keep(*filter);
}

#else

template <typename Sample>
void OutputStage::Steady(const signed char* in, Sample* out, long long frames) {
  const Mix mix = MixOf(applied.width, applied.factor);
  for (long long done = 0; done < frames;) {
    const long long run = std::min(frames - done, kScratchFrames);
    float scratch[2 * kScratchFrames];
    float* const floats = FloatsFor(out + 2 * done, scratch);
    for (long long i = 0; i < run; ++i) {
      const float l = in[2 * (done + i)], r = in[2 * (done + i) + 1];
      floats[2 * i] = l * mix.own + r * mix.other;
      floats[2 * i + 1] = r * mix.own + l * mix.other;
    }
    if (appliedCrossfeed != static_cast<int>(Crossfeed::kOff)) RunCrossfeed(*filter, floats, run);
    Convert(floats, out + 2 * done, run);
    done += run;
  }
}

#endif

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
