// SPDX-License-Identifier: MIT
// The resampler through libsoxr.
#include <soxr.h>

#include <new>

#include "kwplay/resampler.h"
#include "kwplay/song_stream.h"

namespace {
soxr_t Soxr(void* soxr) { return static_cast<soxr_t>(soxr); }
}  // namespace

Resampler::Resampler(int rate) : rate(rate) {
  // Interleaved floats both ways: one pointer carries both channels and counts are in frames, so
  // `out` needs 2 * room floats.
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // One thread: the caller's, as the rest of the render.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr = soxr_create(kFramesPerSecond, rate, 2, &error, &io, &quality, &runtime);
  if (error || !soxr) throw std::bad_alloc();
}

Resampler::~Resampler() { soxr_delete(Soxr(soxr)); }

size_t Resampler::Process(const float* in, size_t frames, size_t& used, float* out, size_t room) {
  size_t given = 0;
  used = 0;
  // A null `in` tells soxr the input has ended: it drains the tail its filter still holds, and
  // `used` stays 0.
  soxr_process(Soxr(soxr), in, in ? frames : 0, in ? &used : nullptr, out, room, &given);
  return given;
}

// Forgets held samples and an ended input but keeps the rates and quality, so a new signal can
// follow.
void Resampler::Clear() { soxr_clear(Soxr(soxr)); }
