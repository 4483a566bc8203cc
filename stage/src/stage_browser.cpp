// SPDX-License-Identifier: MIT
// The browser build's stand-ins for what needs Debian's libbs2b and
// libebur128: width and gain work there, crossfeed passes the sound through
// and a loudness cannot be measured.
#include "crossfeed_filter.h"
#include "kwplay/loudness.h"

void* OpenCrossfeed() {
  static int none;
  return &none;
}
void CloseCrossfeed(void*) {}
void SetCrossfeedLevel(void*, Crossfeed) {}
void ClearCrossfeed(void*) {}
void RunCrossfeed(void*, float*, long long) {}

bool MeasureLoudness(const unsigned char*, size_t, long long, Loudness&, bool) { return false; }
