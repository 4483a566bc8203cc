// SPDX-License-Identifier: MIT
// The four-lane stepping loop shared by the voices' block mix and silent skips:
// one voice to a lane, the double-precision phases two to an SSE register.
#pragma once

#include <emmintrin.h>

#include <cfloat>
#include <climits>

#include "kwplay/voice_set.h"

struct LChannel::Lane {
  const unsigned char* base = nullptr;  // the byte at index idx is base[idx]
  const signed char* scale = nullptr;   // contribution of each sound byte at the voice's volume
  int idx = 0;                          // position minus the view's first position
  int off = 0;                          // the view's first position (overlay start, or 0)
  int loopStart = 0;                    // as an index; a wrap to it stays in the view
  int loopEnd = INT_MAX;                // as an index; INT_MAX: no wrap in this run
  double phase = 0.0;
  double step = DBL_MAX;  // a silent lane never advances
  int limit = INT_MAX;  // frames the lane can run before a boundary needs the careful path
  bool live = false;    // written back after the run
  bool left = true;
};

// Runs four lanes side by side over frames [from, to) of the interleaved
// accumulator; the first `Left` lanes sound on the left, the others on the
// right. The phases step two lanes to an SSE register, tested and reduced with
// a mask rather than a branch: the same IEEE operations, without mispredictions.
static_assert(kVoices == 4, "the lanes run written out for four voices (va to vd)");

template <int Left, typename Lane, bool Silent = false>
inline void RunLanes(Lane* lanes, int* acc, int from, int to) {
  __m128d phaseAB = _mm_set_pd(lanes[1].phase, lanes[0].phase);
  __m128d phaseCD = _mm_set_pd(lanes[3].phase, lanes[2].phase);
  const __m128d stepAB = _mm_set_pd(lanes[1].step, lanes[0].step);
  const __m128d stepCD = _mm_set_pd(lanes[3].step, lanes[2].step);
  const __m128d one = _mm_set1_pd(1.0);
  const unsigned char *ba = lanes[0].base, *bb = lanes[1].base, *bc = lanes[2].base, *bd = lanes[3].base;
  const signed char *sa = lanes[0].scale, *sb = lanes[1].scale, *sc = lanes[2].scale, *sd = lanes[3].scale;
  int ia = lanes[0].idx, ib = lanes[1].idx, ic = lanes[2].idx, id = lanes[3].idx;
  const int ea = lanes[0].loopEnd, eb = lanes[1].loopEnd, ec = lanes[2].loopEnd, ed = lanes[3].loopEnd;
  const int la = lanes[0].loopStart, lb = lanes[1].loopStart, lc = lanes[2].loopStart, ld = lanes[3].loopStart;
  for (int i = from; i < to; ++i) {
    int va = 0, vb = 0, vc = 0, vd = 0;
    if constexpr (!Silent) va = sa[ba[ia]], vb = sb[bb[ib]], vc = sc[bc[ic]], vd = sd[bd[id]];
    __m128d sumAB = _mm_add_pd(phaseAB, one);
    __m128d sumCD = _mm_add_pd(phaseCD, one);
    __m128d advAB = _mm_cmpge_pd(sumAB, stepAB);
    __m128d advCD = _mm_cmpge_pd(sumCD, stepCD);
    if constexpr (Silent) {
      // Nothing else to do per frame, so the phase chain sets the pace: the
      // subtraction is made alongside the test and the right result picked
      // after, the same two IEEE operations on a shorter chain.
      __m128d lessAB = _mm_sub_pd(sumAB, stepAB);
      __m128d lessCD = _mm_sub_pd(sumCD, stepCD);
      phaseAB = _mm_or_pd(_mm_and_pd(advAB, lessAB), _mm_andnot_pd(advAB, sumAB));
      phaseCD = _mm_or_pd(_mm_and_pd(advCD, lessCD), _mm_andnot_pd(advCD, sumCD));
    } else {
      // Mixing, the loads and sums hide the chain: fewer instructions win.
      // Subtracting 0.0 where no advance is due leaves the sum as it is.
      phaseAB = _mm_sub_pd(sumAB, _mm_and_pd(advAB, stepAB));
      phaseCD = _mm_sub_pd(sumCD, _mm_and_pd(advCD, stepCD));
    }
    int mAB = _mm_movemask_pd(advAB), mCD = _mm_movemask_pd(advCD);
    ia += mAB & 1;
    ib += mAB >> 1;
    ic += mCD & 1;
    id += mCD >> 1;
    ia = ia >= ea ? la : ia;
    ib = ib >= eb ? lb : ib;
    ic = ic >= ec ? lc : ic;
    id = id >= ed ? ld : id;
    if constexpr (!Silent) {
      acc[2 * i] += (Left > 0 ? va : 0) + (Left > 1 ? vb : 0) + (Left > 2 ? vc : 0) + (Left > 3 ? vd : 0);
      acc[2 * i + 1] += (Left <= 0 ? va : 0) + (Left <= 1 ? vb : 0) + (Left <= 2 ? vc : 0) + (Left <= 3 ? vd : 0);
    }
  }
  lanes[0].phase = _mm_cvtsd_f64(phaseAB);
  lanes[1].phase = _mm_cvtsd_f64(_mm_unpackhi_pd(phaseAB, phaseAB));
  lanes[2].phase = _mm_cvtsd_f64(phaseCD);
  lanes[3].phase = _mm_cvtsd_f64(_mm_unpackhi_pd(phaseCD, phaseCD));
  lanes[0].idx = ia;
  lanes[1].idx = ib;
  lanes[2].idx = ic;
  lanes[3].idx = id;
}

