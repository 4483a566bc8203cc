// SPDX-License-Identifier: MIT
// Two songs rendered on two threads at once are independent: each gives the
// stream it gives alone, while a third thread mutes and reads levels. Runs
// under ThreadSanitizer in the test command.
#include <algorithm>
#include <atomic>
#include <thread>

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

}  // namespace
