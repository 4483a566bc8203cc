// SPDX-License-Identifier: MIT
// The headphone crossfeed: Bauer's stereo-to-binaural filter, computed as
// libbs2b computes it at 44100 Hz (its coefficients from the level's cut
// frequency and feed level, by its formulas), written for speed.
//
// Per channel, libbs2b adds a first-order low-pass of the other channel
//   lo[n] = a0lo x[n] + b1lo lo[n-1]
// to a first-order high boost of its own
//   hi[n] = a0hi x[n] + a1hi x[n-1] + b1hi hi[n-1]   (a1hi = -b1hi)
// scales the sum by a gain against overloading and holds it within -1..1.
// Here the boost is kept as hi - x, which is a plain one-pole filter too
// (input gain a0hi - 1), and both filters are kept already scaled by the
// output gain, so a frame's output is gain x + boost + low of the other side.
// The recursions run in double, like libbs2b's, four frames at a time: the
// state four frames on comes from the state now in one step, so the chain of
// dependent arithmetic is a quarter as long; what differs from libbs2b is the
// last bits of a double.
#include <cmath>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "crossfeed_filter.h"

namespace {

constexpr double kRate = 44100.0;

struct Filter {
  // Lane 0 is what the left ear hears, lane 1 the right.
  double boost[2] = {0.0, 0.0};  // each channel's high boost less its sample, times the gain
  double low[2] = {0.0, 0.0};    // the low-pass of the other channel, times the gain
  double boostPole = 0.0, boostInput = 0.0, lowPole = 0.0, lowInput = 0.0, gain = 1.0;
};

Filter& Of(void* filter) { return *static_cast<Filter*>(filter); }

// libbs2b's levels: the low-pass's cut frequency (Hz) and the feed level (dB).
void SetLevel(Filter& f, double cut, double feed) {
  const double lowDb = feed * -5.0 / 6.0 - 3.0, highDb = feed / 6.0 - 3.0;
  const double lowGain = std::pow(10.0, lowDb / 20.0), highGain = 1.0 - std::pow(10.0, highDb / 20.0);
  const double highCut = cut * std::pow(2.0, (lowDb - 20.0 * std::log10(highGain)) / 12.0);
  const double pi = 3.14159265358979323846;
  const double lowPole = std::exp(-2.0 * pi * cut / kRate), highPole = std::exp(-2.0 * pi * highCut / kRate);
  const double gain = 1.0 / (1.0 - highGain + lowGain);
  // The state is kept scaled by the gain: a new gain rescales it, so a level
  // changed while playing goes on from the same sound, as libbs2b's does.
  const double rescale = gain / f.gain;
  for (int side = 0; side < 2; ++side) f.boost[side] *= rescale, f.low[side] *= rescale;
  f.boostPole = highPole;
  f.boostInput = -highGain * (1.0 - highPole) * gain;
  f.lowPole = lowPole;
  f.lowInput = lowGain * (1.0 - lowPole) * gain;
  f.gain = gain;
}

}  // namespace

void* OpenCrossfeed() {
  Filter* filter = new (std::nothrow) Filter;
  if (filter) SetLevel(*filter, 700, 4.5);
  return filter;
}

void CloseCrossfeed(void* filter) { delete static_cast<Filter*>(filter); }

void SetCrossfeedLevel(void* filter, Crossfeed level) {
  switch (level) {
    case Crossfeed::kCmoy: SetLevel(Of(filter), 700, 6.0); break;
    case Crossfeed::kJmeier: SetLevel(Of(filter), 650, 9.5); break;
    default: SetLevel(Of(filter), 700, 4.5); break;
  }
}

void ClearCrossfeed(void* filter) {
  Filter& f = Of(filter);
  for (int side = 0; side < 2; ++side) f.boost[side] = f.low[side] = 0.0;
}

#if defined(__SSE2__)

void RunCrossfeed(void* filter, float* samples, long long frames) {
  Filter& f = Of(filter);
  const __m128d boostPole = _mm_set1_pd(f.boostPole), boostInput = _mm_set1_pd(f.boostInput);
  const __m128d lowPole = _mm_set1_pd(f.lowPole), lowInput = _mm_set1_pd(f.lowInput);
  const __m128d boostPole4 = _mm_set1_pd(f.boostPole * f.boostPole * (f.boostPole * f.boostPole));
  const __m128d lowPole4 = _mm_set1_pd(f.lowPole * f.lowPole * (f.lowPole * f.lowPole));
  const __m128d gain = _mm_set1_pd(f.gain), top = _mm_set1_pd(1.0), bottom = _mm_set1_pd(-1.0);
  __m128d boost = _mm_loadu_pd(f.boost), low = _mm_loadu_pd(f.low);
  auto out = [&](__m128d x, __m128d b, __m128d l) {
    const __m128d y = _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, gain), b), l);
    return _mm_cvtpd_ps(_mm_min_pd(_mm_max_pd(y, bottom), top));
  };
  long long i = 0;
  for (; i + 4 <= frames; i += 4) {
    float* p = samples + 2 * i;
    const __m128 first = _mm_loadu_ps(p), second = _mm_loadu_ps(p + 4);
    const __m128d x0 = _mm_cvtps_pd(first), x1 = _mm_cvtps_pd(_mm_movehl_ps(first, first));
    const __m128d x2 = _mm_cvtps_pd(second), x3 = _mm_cvtps_pd(_mm_movehl_ps(second, second));
    const __m128d b0 = _mm_mul_pd(x0, boostInput), b1 = _mm_mul_pd(x1, boostInput);
    const __m128d b2 = _mm_mul_pd(x2, boostInput), b3 = _mm_mul_pd(x3, boostInput);
    const __m128d l0 = _mm_mul_pd(_mm_shuffle_pd(x0, x0, 1), lowInput);
    const __m128d l1 = _mm_mul_pd(_mm_shuffle_pd(x1, x1, 1), lowInput);
    const __m128d l2 = _mm_mul_pd(_mm_shuffle_pd(x2, x2, 1), lowInput);
    const __m128d l3 = _mm_mul_pd(_mm_shuffle_pd(x3, x3, 1), lowInput);
    // Frames 0 to 2 from the state before them; frame 3's state straight from it.
    const __m128d boost0 = _mm_add_pd(_mm_mul_pd(boost, boostPole), b0);
    const __m128d boost1 = _mm_add_pd(_mm_mul_pd(boost0, boostPole), b1);
    const __m128d boost2 = _mm_add_pd(_mm_mul_pd(boost1, boostPole), b2);
    const __m128d boostAhead =
        _mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(b0, boostPole), b1), boostPole), b2), boostPole), b3);
    boost = _mm_add_pd(_mm_mul_pd(boost, boostPole4), boostAhead);
    const __m128d low0 = _mm_add_pd(_mm_mul_pd(low, lowPole), l0);
    const __m128d low1 = _mm_add_pd(_mm_mul_pd(low0, lowPole), l1);
    const __m128d low2 = _mm_add_pd(_mm_mul_pd(low1, lowPole), l2);
    const __m128d lowAhead =
        _mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(l0, lowPole), l1), lowPole), l2), lowPole), l3);
    low = _mm_add_pd(_mm_mul_pd(low, lowPole4), lowAhead);
    _mm_storeu_ps(p, _mm_movelh_ps(out(x0, boost0, low0), out(x1, boost1, low1)));
    _mm_storeu_ps(p + 4, _mm_movelh_ps(out(x2, boost2, low2), out(x3, boost, low)));
  }
  for (; i < frames; ++i) {
    float* p = samples + 2 * i;
    const __m128d x = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    boost = _mm_add_pd(_mm_mul_pd(boost, boostPole), _mm_mul_pd(x, boostInput));
    low = _mm_add_pd(_mm_mul_pd(low, lowPole), _mm_mul_pd(_mm_shuffle_pd(x, x, 1), lowInput));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(out(x, boost, low)));
  }
  _mm_storeu_pd(f.boost, boost);
  _mm_storeu_pd(f.low, low);
}

#else

void RunCrossfeed(void* filter, float* samples, long long frames) {
  Filter& f = Of(filter);
  double boost[2] = {f.boost[0], f.boost[1]}, low[2] = {f.low[0], f.low[1]};
  for (long long i = 0; i < frames; ++i) {
    const double x[2] = {samples[2 * i], samples[2 * i + 1]};
    for (int side = 0; side < 2; ++side) {
      boost[side] = boost[side] * f.boostPole + x[side] * f.boostInput;
      low[side] = low[side] * f.lowPole + x[1 - side] * f.lowInput;
    }
    for (int side = 0; side < 2; ++side) {
      const double y = x[side] * f.gain + boost[side] + low[side];
      samples[2 * i + side] = static_cast<float>(y > 1.0 ? 1.0 : y < -1.0 ? -1.0 : y);
    }
  }
  for (int side = 0; side < 2; ++side) f.boost[side] = boost[side], f.low[side] = low[side];
}

#endif
