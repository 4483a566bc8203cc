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
// The four filters (two per channel) run side by side in the four lanes of
// one float register, four frames at a time: the state four frames on comes
// from the state now in one step, so the chain of dependent arithmetic is a
// quarter as long. In float rather than libbs2b's double the output stays
// within a few parts in ten million of libbs2b's (the stage's tests hold it
// to 1e-5 of full scale and 1 in 16-bit), several times faster. Without
// SSE2 it goes one frame at a time, with the same float arithmetic.
#include "crossfeed_filter.h"

#include <cmath>
#include <new>

namespace {

constexpr double kRate = 44100.0;

// libbs2b's levels: the low-pass's cut frequency (Hz) and the feed level (dB).
void SetLevel(CrossfeedFilter& f, double cut, double feed) {
  const double lowDb = feed * -5.0 / 6.0 - 3.0, highDb = feed / 6.0 - 3.0;
  const double lowGain = std::pow(10.0, lowDb / 20.0), highGain = 1.0 - std::pow(10.0, highDb / 20.0);
  const double highCut = cut * std::pow(2.0, (lowDb - 20.0 * std::log10(highGain)) / 12.0);
  const double pi = 3.14159265358979323846;
  const double lowPole = std::exp(-2.0 * pi * cut / kRate), highPole = std::exp(-2.0 * pi * highCut / kRate);
  const double gain = 1.0 / (1.0 - highGain + lowGain);
  // The state is kept scaled by the gain: a new gain rescales it, so a level
  // changed while playing goes on from the same sound, as libbs2b's does.
  const float rescale = static_cast<float>(gain / f.gain);
  for (int lane = 0; lane < 4; ++lane) f.state[lane] *= rescale, f.group[lane] *= rescale, f.ahead[lane] *= rescale;
  // Changed within a run of four, the run's last step cannot reach back over
  // the old poles: it goes on from the state now (the sum then follows the
  // state step by step, and the step from the run's start counts for nothing).
  if (f.phase != 0)
    for (int lane = 0; lane < 4; ++lane) f.group[lane] = 0.0f, f.ahead[lane] = f.state[lane];
  f.boostPole = highPole;
  f.boostInput = -highGain * (1.0 - highPole) * gain;
  f.lowPole = lowPole;
  f.lowInput = lowGain * (1.0 - lowPole) * gain;
  f.gain = gain;
}

}  // namespace

CrossfeedFilter* OpenCrossfeed() {
  CrossfeedFilter* filter = new (std::nothrow) CrossfeedFilter;
  if (filter) SetLevel(*filter, 700, 4.5);
  return filter;
}

void CloseCrossfeed(CrossfeedFilter* filter) { delete filter; }

void SetCrossfeedLevel(CrossfeedFilter& filter, Crossfeed level) {
  switch (level) {
    case Crossfeed::kCmoy: SetLevel(filter, 700, 6.0); break;
    case Crossfeed::kJmeier: SetLevel(filter, 650, 9.5); break;
    default: SetLevel(filter, 700, 4.5); break;
  }
}

void ClearCrossfeed(CrossfeedFilter& f) {
  for (int lane = 0; lane < 4; ++lane) f.state[lane] = f.group[lane] = f.ahead[lane] = 0.0f;
  f.phase = 0;
}

#if defined(__SSE2__)

namespace {

__m128 LoadFrame(const float* p) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }
void StoreFrame(float* p, __m128 x) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(x)); }

}  // namespace

void RunCrossfeed(CrossfeedFilter& filter, float* samples, long long frames) {
  CrossfeedLanes lanes(filter);
  long long i = 0;
  for (; i < frames && lanes.Phase() != 0; ++i)
    StoreFrame(samples + 2 * i, CrossfeedLanes::Held(lanes.One(LoadFrame(samples + 2 * i))));
  for (; i + 4 <= frames; i += 4) {
    float* p = samples + 2 * i;
    __m128 early = _mm_loadu_ps(p), late = _mm_loadu_ps(p + 4);
    lanes.Four(early, late);
    _mm_storeu_ps(p, CrossfeedLanes::Held(early));
    _mm_storeu_ps(p + 4, CrossfeedLanes::Held(late));
  }
  for (; i < frames; ++i) StoreFrame(samples + 2 * i, CrossfeedLanes::Held(lanes.One(LoadFrame(samples + 2 * i))));
  lanes.Keep(filter);
}

#else

// Lane by lane, the same arithmetic one frame at a time.
void RunCrossfeed(CrossfeedFilter& f, float* samples, long long frames) {
  const float boostPole = static_cast<float>(f.boostPole), lowPole = static_cast<float>(f.lowPole);
  const float pole[4] = {boostPole, boostPole, lowPole, lowPole};
  const float boostInput = static_cast<float>(f.boostInput), lowInput = static_cast<float>(f.lowInput);
  const float input[4] = {boostInput, boostInput, lowInput, lowInput};
  const float gain = static_cast<float>(f.gain);
  for (long long i = 0; i < frames; ++i) {
    float* p = samples + 2 * i;
    const float x[4] = {p[0], p[1], p[1], p[0]};
    for (int lane = 0; lane < 4; ++lane) {
      const float u = x[lane] * input[lane], pole4 = pole[lane] * pole[lane] * (pole[lane] * pole[lane]);
      if (f.phase == 3) {
        f.state[lane] = f.group[lane] = f.group[lane] * pole4 + (f.ahead[lane] * pole[lane] + u);
      } else {
        f.ahead[lane] = f.phase == 0 ? u : f.ahead[lane] * pole[lane] + u;
        f.state[lane] = f.state[lane] * pole[lane] + u;
      }
    }
    f.phase = (f.phase + 1) & 3;
    for (int side = 0; side < 2; ++side) {
      const float y = x[side] * gain + f.state[side] + f.state[side + 2];
      p[side] = y > 1.0f ? 1.0f : y < -1.0f ? -1.0f : y;
    }
  }
}

#endif
