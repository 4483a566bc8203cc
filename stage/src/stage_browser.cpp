// SPDX-License-Identifier: MIT
// The browser build's stand-ins for what needs Debian's libebur128 and
// libsoxr: a loudness cannot be measured and the rate stays 44100 Hz.
#include "kwplay/loudness.h"
#include "kwplay/resampler.h"

#include <new>

bool MeasureLoudness(const unsigned char*, size_t, long long, Loudness&, bool) { return false; }

// No libsoxr either: the library refuses other rates before making one.
Resampler::Resampler(int hz) : rate(hz) { throw std::bad_alloc(); }
Resampler::~Resampler() = default;
size_t Resampler::Process(const float*, size_t, size_t& used, float*, size_t) { return used = 0; }
void Resampler::Clear() {}
