// SPDX-License-Identifier: MIT
// The one thread the library may start, a long seek's, counted where every
// thread starts: this program's own pthread_create, which the C++ runtime's
// std::thread (and so the library's) calls in place of the C library's.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "library_fixture.h"

using namespace kwtest;

namespace {
std::atomic<int> started{0};
}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*run)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  started.fetch_add(1);
  return next(thread, attr, run, arg);
}

namespace {

TEST(LibrarySeekThread, ALongSeekStartsOneOnlyWhenAllowed) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: a seek never starts a thread";
  const auto bytes = ReadModule(DemoPath("harbor_lights.kwm"));
  // Forever, so that a seek of a minute lies inside the song however long it is.
  SongHandle allowed = OpenBytes(bytes), forbidden = OpenBytes(bytes);
  ASSERT_EQ(kwplay_set_passes(allowed.get(), 0), KWPLAY_OK);
  ASSERT_EQ(kwplay_set_passes(forbidden.get(), 0), KWPLAY_OK);
  EXPECT_EQ(kwplay_get_threads(forbidden.get()), 1) << "allowed by default";
  ASSERT_EQ(kwplay_set_threads(forbidden.get(), 0), KWPLAY_OK);
  EXPECT_EQ(kwplay_get_threads(forbidden.get()), 0);

  started.store(0);
  ASSERT_EQ(kwplay_seek_seconds(forbidden.get(), 60.0), KWPLAY_OK);
  EXPECT_EQ(started.load(), 0) << "a forbidden song's seek started a thread";

  ASSERT_EQ(kwplay_seek_seconds(allowed.get(), 60.0), KWPLAY_OK);
  EXPECT_GE(started.load(), 1) << "the hook saw no thread: the test would prove nothing";

  // The same frame either way.
  int8_t a[2 * 4410], b[2 * 4410];
  ASSERT_EQ(kwplay_render_s8(allowed.get(), a, 4410), 4410);
  ASSERT_EQ(kwplay_render_s8(forbidden.get(), b, 4410), 4410);
  EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);

  // Allowed again, the next long seek may use it.
  ASSERT_EQ(kwplay_set_threads(forbidden.get(), 1), KWPLAY_OK);
  started.store(0);
  ASSERT_EQ(kwplay_seek_seconds(forbidden.get(), 130.0), KWPLAY_OK);
  EXPECT_GE(started.load(), 1);
}

}  // namespace
