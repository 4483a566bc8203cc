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
// SSE2 it goes one frame at a time in double.
#include <cmath>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "crossfeed_filter.h"

namespace {

constexpr double kRate = 44100.0;

// The four filters, in this order of lanes: the left and right boosts, then
// the low-passes heard on the left (of the right channel) and on the right,
// all times the gain. The frames go in runs of four counted from the last
// clear, whatever the calls that bring them: each frame's arithmetic is then
// the same however the stream is split into pulls.
struct Filter {
  float state[4] = {};  // after the last frame
  float group[4] = {};  // before the run of four under way
  float ahead[4] = {};  // that run's inputs so far, summed as its last frame's step needs them
  int phase = 0;        // its frames done, 0 to 3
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
  for (int lane = 0; lane < 4; ++lane) f.state[lane] = f.group[lane] = f.ahead[lane] = 0.0f;
  f.phase = 0;
}

#if defined(__SSE2__)

namespace {

// The filter in registers for one call.
class Lanes {
 public:
  explicit Lanes(const Filter& f) {
    const float boostPole = static_cast<float>(f.boostPole), lowPole = static_cast<float>(f.lowPole);
    pole = _mm_setr_ps(boostPole, boostPole, lowPole, lowPole);
    pole4 = _mm_mul_ps(_mm_mul_ps(pole, pole), _mm_mul_ps(pole, pole));
    const float boostInput = static_cast<float>(f.boostInput), lowInput = static_cast<float>(f.lowInput);
    input = _mm_setr_ps(boostInput, boostInput, lowInput, lowInput);
    gain = _mm_set1_ps(static_cast<float>(f.gain));
    state = _mm_loadu_ps(f.state);
    group = _mm_loadu_ps(f.group);
    ahead = _mm_loadu_ps(f.ahead);
    phase = f.phase;
  }

  void Keep(Filter& f) const {
    _mm_storeu_ps(f.state, state);
    _mm_storeu_ps(f.group, group);
    _mm_storeu_ps(f.ahead, ahead);
    f.phase = phase;
  }

  int Phase() const { return phase; }

  // A whole run of four frames (left, right) in two registers, in place. The
  // states of frames 0 to 2 come from the state before them, frame 3's
  // straight from it, so the chain from one run to the next is one step long.
  void Four(__m128& early, __m128& late) {
    const __m128 u0 = _mm_mul_ps(_mm_shuffle_ps(early, early, _MM_SHUFFLE(0, 1, 1, 0)), input);
    const __m128 u1 = _mm_mul_ps(_mm_shuffle_ps(early, early, _MM_SHUFFLE(2, 3, 3, 2)), input);
    const __m128 u2 = _mm_mul_ps(_mm_shuffle_ps(late, late, _MM_SHUFFLE(0, 1, 1, 0)), input);
    const __m128 u3 = _mm_mul_ps(_mm_shuffle_ps(late, late, _MM_SHUFFLE(2, 3, 3, 2)), input);
    const __m128 s0 = _mm_add_ps(_mm_mul_ps(state, pole), u0);
    const __m128 s1 = _mm_add_ps(_mm_mul_ps(s0, pole), u1);
    const __m128 s2 = _mm_add_ps(_mm_mul_ps(s1, pole), u2);
    const __m128 sum =
        _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(u0, pole), u1), pole), u2), pole), u3);
    state = group = _mm_add_ps(_mm_mul_ps(state, pole4), sum);
    early = Out(early, s0, s1);
    late = Out(late, s2, state);
  }

  // One frame in the low half of `x`, anywhere in its run: the same
  // arithmetic as Four's for it.
  __m128 One(__m128 x) {
    const __m128 u = _mm_mul_ps(_mm_shuffle_ps(x, x, _MM_SHUFFLE(0, 1, 1, 0)), input);
    if (phase == 3) {
      state = group = _mm_add_ps(_mm_mul_ps(group, pole4), _mm_add_ps(_mm_mul_ps(ahead, pole), u));
    } else {
      ahead = phase == 0 ? u : _mm_add_ps(_mm_mul_ps(ahead, pole), u);
      state = _mm_add_ps(_mm_mul_ps(state, pole), u);
    }
    phase = (phase + 1) & 3;
    return Out(x, state, state);
  }

 private:
  // Two frames' output from their samples and their states, held within full scale.
  __m128 Out(__m128 x, __m128 first, __m128 second) const {
    const __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, gain), _mm_movelh_ps(first, second)),
                                _mm_movehl_ps(second, first));
    return _mm_min_ps(_mm_max_ps(y, _mm_set1_ps(-1.0f)), _mm_set1_ps(1.0f));
  }

  __m128 pole, pole4, input, gain, state, group, ahead;
  int phase;
};

__m128 LoadFrame(const float* p) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); }
void StoreFrame(float* p, __m128 x) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(x)); }

}  // namespace

void RunCrossfeed(void* filter, float* samples, long long frames) {
  Lanes lanes(Of(filter));
  long long i = 0;
  for (; i < frames && lanes.Phase() != 0; ++i) StoreFrame(samples + 2 * i, lanes.One(LoadFrame(samples + 2 * i)));
  for (; i + 4 <= frames; i += 4) {
    float* p = samples + 2 * i;
    __m128 early = _mm_loadu_ps(p), late = _mm_loadu_ps(p + 4);
    lanes.Four(early, late);
    _mm_storeu_ps(p, early);
    _mm_storeu_ps(p + 4, late);
  }
  for (; i < frames; ++i) StoreFrame(samples + 2 * i, lanes.One(LoadFrame(samples + 2 * i)));
  lanes.Keep(Of(filter));
}

#else

// Lane by lane, the same arithmetic one frame at a time.
void RunCrossfeed(void* filter, float* samples, long long frames) {
  Filter& f = Of(filter);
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
