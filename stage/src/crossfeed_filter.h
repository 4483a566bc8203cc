// SPDX-License-Identifier: MIT
// The crossfeed filter behind the output stage: libbs2b's filter computed
// here (crossfeed.cpp), in every build; with SSE2 its lanes are here too, so
// the stage's steady loop can run the filter on frames it has just made.
// Threading: the stage's pulling thread.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kwplay/output_stage.h"

// The four filters, in this order of lanes: the left and right boosts, then
// the low-passes heard on the left (of the right channel) and on the right,
// all times the gain. The frames go in runs of four counted from the last
// clear, whatever the calls that bring them: each frame's arithmetic is then
// the same however the stream is split into pulls.
struct CrossfeedFilter {
  float state[4] = {};  // after the last frame
  float group[4] = {};  // before the run of four under way
  float ahead[4] = {};  // that run's inputs so far, summed as its last frame's step needs them
  int phase = 0;        // its frames done, 0 to 3
  double boostPole = 0.0, boostInput = 0.0, lowPole = 0.0, lowInput = 0.0, gain = 1.0;
};

CrossfeedFilter* OpenCrossfeed();  // null when memory runs out
void CloseCrossfeed(CrossfeedFilter* filter);
void SetCrossfeedLevel(CrossfeedFilter& filter, Crossfeed level);
void ClearCrossfeed(CrossfeedFilter& filter);  // back to silence
// Stereo float frames in place.
void RunCrossfeed(CrossfeedFilter& filter, float* samples, long long frames);

#if defined(__SSE2__)

// The filter in registers for one run of frames: Four takes a whole run of
// four, One a frame anywhere in a run; Keep puts the state back.
class CrossfeedLanes {
 public:
  explicit CrossfeedLanes(const CrossfeedFilter& f) {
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

  void Keep(CrossfeedFilter& f) const {
    _mm_storeu_ps(f.state, state);
    _mm_storeu_ps(f.group, group);
    _mm_storeu_ps(f.ahead, ahead);
    f.phase = phase;
  }

  int Phase() const { return phase; }

  // The output of Four and One is held within full scale by the caller (Held):
  // a 16-bit conversion that saturates holds it already.
  static __m128 Held(__m128 y) { return _mm_min_ps(_mm_max_ps(y, _mm_set1_ps(-1.0f)), _mm_set1_ps(1.0f)); }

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
  // Two frames' output from their samples and their states.
  __m128 Out(__m128 x, __m128 first, __m128 second) const {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, gain), _mm_movelh_ps(first, second)), _mm_movehl_ps(second, first));
  }

  __m128 pole, pole4, input, gain, state, group, ahead;
  int phase;
};

#endif
