// SPDX-License-Identifier: MIT
// Crossfeed through libbs2b (Bauer stereo-to-binaural) at 44100 Hz.
#include <bs2b/bs2b.h>

#include "crossfeed_filter.h"

namespace {
t_bs2bdp Bs2b(void* filter) { return static_cast<t_bs2bdp>(filter); }
}  // namespace

void* OpenCrossfeed() {
  t_bs2bdp filter = bs2b_open();
  if (filter) bs2b_set_srate(filter, 44100);
  return filter;
}

void CloseCrossfeed(void* filter) { bs2b_close(Bs2b(filter)); }

void SetCrossfeedLevel(void* filter, Crossfeed level) {
  switch (level) {
    case Crossfeed::kCmoy: bs2b_set_level(Bs2b(filter), BS2B_CMOY_CLEVEL); break;
    case Crossfeed::kJmeier: bs2b_set_level(Bs2b(filter), BS2B_JMEIER_CLEVEL); break;
    default: bs2b_set_level(Bs2b(filter), BS2B_DEFAULT_CLEVEL); break;
  }
}

void ClearCrossfeed(void* filter) { bs2b_clear(Bs2b(filter)); }

void RunCrossfeed(void* filter, float* samples, long long frames) {
  // bs2b takes an int count: a long run goes in pieces, which it joins seamlessly.
  constexpr long long kPiece = 1 << 20;
  for (long long done = 0; done < frames; done += kPiece) {
    const long long run = frames - done < kPiece ? frames - done : kPiece;
    bs2b_cross_feed_f(Bs2b(filter), samples + 2 * done, static_cast<int>(run));
  }
}
