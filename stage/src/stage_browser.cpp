// SPDX-License-Identifier: MIT
// The browser build's stand-in for what needs Debian's libsoxr: the rate
// stays 44100 Hz.
#include "kwplay/resampler.h"

#include <new>

// The library refuses other rates before making one.
Resampler::Resampler(int hz) : rate(hz) { throw std::bad_alloc(); }
Resampler::~Resampler() = default;
size_t Resampler::Process(const float*, size_t, size_t& used, float*, size_t) { return used = 0; }
void Resampler::Clear() {}
