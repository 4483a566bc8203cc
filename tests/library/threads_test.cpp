// SPDX-License-Identifier: MIT
// Two songs rendered on two threads at once are independent: each gives the
// stream it gives alone, while a third thread mutes and reads levels. Runs
// under ThreadSanitizer in the test command.
#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

#include "library_fixture.h"

using namespace kwtest;

namespace {

TEST(LibraryAudioThreads, TwoSongsOnTwoThreadsAreIndependent) {
  const auto first = ReadModule(DemoPath("neon_drift.kwm"));
  const auto second = ReadModule(DemoPath("harbor_lights.kwm"));
  constexpr int64_t kFrames = 20 * 44100;
  const auto expectedFirst = CoreStream(first, kFrames), expectedSecond = CoreStream(second, kFrames);

  std::vector<signed char> gotFirst(2 * kFrames), gotSecond(2 * kFrames);
  SongHandle a = OpenBytes(first), b = OpenBytes(second), watched = OpenBytes(first);
  ASSERT_TRUE(a && b && watched);
  auto render = [](kwplay_song* song, std::vector<signed char>& out) {
    for (int64_t done = 0; done < kFrames;) {
      int64_t got = kwplay_render_s8(song, reinterpret_cast<int8_t*>(out.data()) + 2 * done,
                                     std::min<int64_t>(1000, kFrames - done));
      if (got <= 0) break;
      done += got;
      if (done % 50000 < 1000) kwplay_seek_frame(song, done);  // a seek in place changes nothing
    }
  };
  std::atomic<bool> done{false};
  // Renders one song while another thread mutes it and reads its levels.
  std::thread watcher([&] {
    unsigned mask = 0;
    while (!done.load()) {
      kwplay_set_mute_mask(watched.get(), mask++ & 15);
      for (int v = 0; v < 4; ++v) kwplay_get_voice_level(watched.get(), v);
      kwplay_get_mute_mask(watched.get());
    }
  });
  std::thread one(render, a.get(), std::ref(gotFirst));
  std::thread two(render, b.get(), std::ref(gotSecond));
  std::vector<signed char> watchedOut(2 * kFrames);
  render(watched.get(), watchedOut);
  one.join();
  two.join();
  done.store(true);
  watcher.join();
  EXPECT_EQ(gotFirst, expectedFirst);
  EXPECT_EQ(gotSecond, expectedSecond);
}

// The last error belongs to the thread that renders: another thread's mute
// and level calls, refused or not, never change it between a render and the
// owner's kwplay_last_error. First in lockstep, the other thread's calls
// placed exactly between the two; then both running freely.
TEST(LibraryAudioThreads, LastErrorFollowsTheOwnersCallsOnly) {
  SongHandle song = OpenBytes(ReadModule(DemoPath("pixel_garden.kwm")));
  ASSERT_TRUE(song);
  ASSERT_EQ(kwplay_set_passes(song.get(), 0), KWPLAY_OK);
  auto otherCalls = [&](unsigned n) {
    kwplay_set_mute_mask(song.get(), n % 2 ? 16 + n % 7 : n & 15);  // refused every other time
    kwplay_get_voice_level(song.get(), n % 3 ? 4 : 1);
  };
  int8_t out[2 * 64];
  int disagreements = 0;
  auto render = [&](long n) {
    const bool valid = n % 3 != 0;
    int64_t got = kwplay_render_s8(song.get(), valid ? out : nullptr, 64);
    return std::pair<bool, int64_t>(valid, got);
  };
  auto check = [&](std::pair<bool, int64_t> result) {
    int error = kwplay_last_error(song.get());
    auto [valid, got] = result;
    if ((valid && (got != 64 || error != KWPLAY_OK)) || (!valid && (got != KWPLAY_ERROR_ARGUMENT || error != got)))
      ++disagreements;
  };

  std::atomic<long> turn{0};  // even: the owner's, odd: the other thread's
  constexpr long kRounds = 600;
  std::thread stepped([&] {
    for (long round = 0; round < kRounds; ++round) {
      while (turn.load() != 2 * round + 1) std::this_thread::yield();
      otherCalls(static_cast<unsigned>(round));
      turn.store(2 * round + 2);
    }
  });
  for (long round = 0; round < kRounds; ++round) {
    auto result = render(round);
    turn.store(2 * round + 1);
    while (turn.load() != 2 * round + 2) std::this_thread::yield();
    check(result);
  }
  stepped.join();
  EXPECT_EQ(disagreements, 0) << "in lockstep";

  std::atomic<bool> done{false};
  std::atomic<long> calls{0};
  std::thread other([&] {
    for (unsigned n = 0; !done.load(); ++n) {
      otherCalls(n);
      calls.fetch_add(1);
    }
  });
  // Until both sides have made many calls side by side: the other thread may
  // start late on a busy machine.
  for (long n = 0; n < 20000 || (calls.load() < 20000 && n < 2000000); ++n) check(render(n));
  done.store(true);
  other.join();
  EXPECT_EQ(disagreements, 0) << "running freely";
}

}  // namespace
