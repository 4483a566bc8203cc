// SPDX-License-Identifier: MIT
// A seek that runs out of memory part of the way (an allocation fails at each
// point in turn) throws std::bad_alloc and leaves a song that plays on: the
// next seek lands exactly on the uninterrupted stream.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "demo_song.h"
#include "kwplay/song_stream.h"

namespace {
// Allocations still allowed before one fails; negative: none fails.
std::atomic<long> allocationsLeft{-1};
}  // namespace

// Every plain form is replaced, so that what one allocates another frees
// (the sanitizers check that the two match).
namespace {
void* Allocate(std::size_t size) {
  if (allocationsLeft.load() >= 0 && allocationsLeft.fetch_sub(1) == 0) return nullptr;
  return std::malloc(size ? size : 1);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
// GCC pairs the free with an operator new it cannot see is the one above.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

TEST(SeekMemory, ASeekThatRunsOutOfMemoryLeavesTheSongPlayable) {
  const std::vector<unsigned char> image = ReadDemoModule("neon_drift.kwm");
  constexpr long kTarget = 30L * 44100 + 77;  // far enough for several runs of the engine's record
  constexpr long kAfter = 12L * 44100 + 5;
  constexpr long kSpan = 3000;
  const std::vector<signed char> reference = RenderDemo(image, kTarget + kSpan);
  const std::vector<signed char> atTarget(reference.end() - 2 * kSpan, reference.end());
  const std::vector<signed char> atAfter(reference.begin() + 2 * kAfter, reference.begin() + 2 * (kAfter + kSpan));
  int failures = 0;
  for (long allowed = 0;; ++allowed) {
    SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
    std::vector<unsigned char> copy = image;
    SongRenderer renderer(copy.data(), copy.size());
    ASSERT_EQ(renderer.Start(), StartResult::kPlaying);
    bool failed = false;
    allocationsLeft = allowed;
    try {
      renderer.Seek(kTarget);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    allocationsLeft = -1;
    std::vector<signed char> got(2 * kSpan);
    if (!failed) {
      renderer.Render(got.data(), kSpan);
      EXPECT_EQ(got, atTarget);
      break;  // the seek had all it needed
    }
    ++failures;
    renderer.Render(got.data(), kSpan);  // plays on from wherever it stands
    renderer.Seek(kAfter);
    renderer.Render(got.data(), kSpan);
    ASSERT_EQ(got, atAfter) << "a seek after the failed one";
    renderer.Seek(kTarget);
    renderer.Render(got.data(), kSpan);
    ASSERT_EQ(got, atTarget) << "the failed seek again";
  }
  EXPECT_GT(failures, 10) << "the seek should allocate on its way";
}
