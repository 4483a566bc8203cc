// SPDX-License-Identifier: MIT
// The browser build's stand-ins for the crossfeed and what needs Debian's
// libebur128 (and libsoxr): width and gain work there, crossfeed passes the
// sound through, a loudness cannot be measured and the rate stays 44100 Hz.
#include "crossfeed_filter.h"
#include "kwplay/loudness.h"
#include "kwplay/resampler.h"

#include <new>

void* OpenCrossfeed() {
  static int none;
  return &none;
}
void CloseCrossfeed(void*) {}
void SetCrossfeedLevel(void*, Crossfeed) {}
void ClearCrossfeed(void*) {}
void RunCrossfeed(void*, float*, long long) {}

bool MeasureLoudness(const unsigned char*, size_t, long long, Loudness&, bool) { return false; }

// No libsoxr either: the library refuses other rates before making one.
Resampler::Resampler(int hz) : rate(hz) { throw std::bad_alloc(); }
Resampler::~Resampler() = default;
size_t Resampler::Process(const float*, size_t, size_t& used, float*, size_t) { return used = 0; }
void Resampler::Clear() {}
