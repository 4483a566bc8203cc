// One pass through a song, measured without audio: jumps, speeds and the cap.
#include <gtest/gtest.h>

#include <functional>

#include "kwplay/module.h"
#include "kwplay/song_length.h"
#include "module_builder.h"

using namespace kwtest;

namespace {

constexpr uint8_t kSpeed = 2, kJump = 7;

// `steps` steps; step s plays pattern s + 1 on voice 0 and the empty pattern
// 100 on the others, so a command is placed with Cell(step, row, ...).
struct Song {
  explicit Song(int steps) {
    for (int s = 0; s < steps; ++s) builder.AddStep(static_cast<uint16_t>(s + 1), 100, 100, 100);
  }
  Song& Command(int step, int row, uint8_t command, uint8_t param) {
    builder.SetCell(static_cast<uint16_t>(step + 1), row, {0, 0, command, param});
    return *this;
  }
  ModuleBuilder builder;
};

}  // namespace

TEST(SongLength, FollowsJumpsAndSpeedsUntilTheSongRepeats) {
  // The first row is read on tick 6 (the speed starts at 6); a pass ends just
  // before the row that repeats what has been played.
  struct Case {
    const char* name;
    std::function<Song()> song;
    long long ticks;
    bool capped;
  };
  const Case cases[] = {
      {"two plain steps", [] { return Song(2); }, 5 + 32 * 6, false},
      {"a jump back leaves the intro out of the repeat",
       [] { return Song(3).Command(2, 15, kJump, 1); }, 5 + 48 * 6, false},
      {"a jump takes effect after the step's last row",
       [] { return Song(3).Command(1, 4, kJump, 0); }, 5 + 32 * 6, false},
      {"a jump past the last step starts the song again",
       [] { return Song(3).Command(0, 3, kJump, 9); }, 5 + 16 * 6, false},
      {"a speed set on the first row: the pass is whole, not one row more",
       [] { return Song(2).Command(0, 0, kSpeed, 3); }, 5 + 32 * 3, false},
      {"speeds changed mid-song",
       [] { return Song(2).Command(0, 0, kSpeed, 3).Command(1, 8, kSpeed, 12); }, 5 + 24 * 3 + 8 * 12, false},
      {"speed 0 reads a row every tick", [] { return Song(1).Command(0, 0, kSpeed, 0); }, 5 + 16, false},
      {"a pass longer than an hour is cut there",
       [] { return Song(50).Command(0, 0, kSpeed, 255); }, 50 * 3600, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeapImage image(c.song().builder.Build());
    Module module(image.data(), image.size());
    ASSERT_EQ(module.Init(), 0);
    SongLength length = MeasureSongLength(module);
    EXPECT_EQ(length.ticks, c.ticks);
    EXPECT_DOUBLE_EQ(length.seconds, c.ticks / 50.0);
    EXPECT_EQ(length.capped, c.capped);
  }
}

// Where one pass first starts each step, the clock after a step move: 0 for
// the first, the tick reading its first row for the others, -1 if never.
TEST(SongLength, StepStartsFollowThePass) {
  struct Case {
    const char* name;
    std::function<Song()> song;
    std::vector<long long> starts;
  };
  const Case cases[] = {
      {"plain steps, a row every 6 ticks", [] { return Song(3); }, {0, 6 + 16 * 6, 6 + 32 * 6}},
      {"a jump over step 1, never reached",
       [] { return Song(4).Command(0, 15, kJump, 2); }, {0, -1, 6 + 16 * 6, 6 + 32 * 6}},
      {"a jump back: the first start counts", [] { return Song(2).Command(1, 15, kJump, 1); }, {0, 6 + 16 * 6}},
      {"speeds", [] { return Song(3).Command(0, 0, kSpeed, 3).Command(1, 8, kSpeed, 12); },
       {0, 6 + 16 * 3, 6 + 24 * 3 + 8 * 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeapImage image(c.song().builder.Build());
    Module module(image.data(), image.size());
    ASSERT_EQ(module.Init(), 0);
    EXPECT_EQ(MeasureStepStarts(module), c.starts);
  }
}
