// SPDX-License-Identifier: MIT
// One pass through a song, measured without audio: jumps, speeds and the cap,
// and the same lengths as the replay engine's own ticks give them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <tuple>

#include "kwplay/module.h"
#include "kwplay/player.h"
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
      {"a pass of 68 minutes is whole",
       [] { return Song(50).Command(0, 0, kSpeed, 255); }, 5 + 50 * 16 * 255, false},
      {"a pass longer than a day is cut there",
       [] { return Song(1100).Command(0, 0, kSpeed, 255); }, 50 * 3600 * 24, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeapImage image(c.song().builder.Build());
    Module module(image.data(), image.size());
    ASSERT_EQ(module.Init(), LoadResult::kLoaded);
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
    ASSERT_EQ(module.Init(), LoadResult::kLoaded);
    EXPECT_EQ(MeasureStepStarts(module), c.starts);
  }
}

namespace {

// The replay engine's view of the same: a detached player run tick by tick
// with nothing mixed, its rows watched until one leaves the song where an
// earlier one did (position, speed and pending jump after its commands).
SongLength EngineLength(const std::vector<uint8_t>& file, long long maxTicks) {
  HeapImage image(file);
  Module module(image.data(), image.size());
  Player player(&module, true, Player::Output::kDetached);
  EXPECT_EQ(player.Start(), StartResult::kPlaying);
  if (module.GetNumSteps() == 0) return {0, 0.0, false};  // nothing to play: no pass at all
  std::set<std::tuple<int, int, int, int>> seen;
  for (long long tick = 1; tick <= maxTicks; ++tick) {
    player.Run();
    const RowRead& row = player.GetLastRow();
    if (row.tick == tick && !seen.insert({row.step, row.row, row.speed, row.jumpStep}).second)
      return {tick - 1, (tick - 1) / 50.0, false};
  }
  return {maxTicks, maxTicks / 50.0, true};
}

// True when the file is a module; then both lengths have been compared.
bool ExpectSameLength(const std::vector<uint8_t>& file, long long maxTicks) {
  HeapImage image(file);
  Module module(image.data(), image.size());
  if (module.Init() != LoadResult::kLoaded) return false;
  const SongLength measured = MeasureSongLength(module, maxTicks);
  const SongLength engine = EngineLength(file, maxTicks);
  EXPECT_EQ(measured.ticks, engine.ticks);
  EXPECT_EQ(measured.capped, engine.capped);
  EXPECT_DOUBLE_EQ(measured.seconds, engine.seconds);
  return true;
}

// Steps, patterns and cells at random, with speeds and jumps (to steps past
// the end too) among the commands, and notes on a looped sample so the
// voices are busy as the engine runs.
std::vector<uint8_t> RandomSong(std::mt19937& random, Version version) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  ModuleBuilder builder(version);
  builder.SetSampled(1, {"tone", std::vector<int8_t>(64, 40), 0, 16, 64});
  const int steps = 1 + pick(12), patterns = 1 + pick(6);
  for (int s = 0; s < steps; ++s) {
    Step step;
    for (auto& pattern : step.pattern) pattern = static_cast<uint16_t>(1 + pick(patterns));
    builder.AddStep(step);
  }
  const uint8_t speeds[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 12, 16, 31};
  for (int p = 1; p <= patterns; ++p)
    for (int row = 0; row < 16; ++row) {
      if (pick(3) == 0) continue;
      Cell cell{static_cast<uint8_t>(pick(37)), static_cast<uint8_t>(pick(3)), static_cast<uint8_t>(pick(16)),
                static_cast<uint8_t>(pick(256))};
      if (cell.command == 2) cell.param = speeds[pick(12)];
      if (cell.command == 7) cell.param = static_cast<uint8_t>(pick(steps + 2));
      builder.SetCell(static_cast<uint16_t>(p), row, cell);
    }
  return builder.Build();
}

}  // namespace

TEST(SongLength, TheEngineFindsTheSameLengthForEveryCorpusModule) {
  int modules = 0;
  for (const auto& folder : std::filesystem::directory_iterator(KW_FUZZ_CORPUS))
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      SCOPED_TRACE(entry.path().string());
      if (ExpectSameLength(file, kMaxSongTicks)) ++modules;
    }
  EXPECT_GE(modules, 100);  // the corpus was read
}

TEST(SongLength, TheEngineFindsTheSameLengthForRandomModulesOfEveryVersion) {
  std::mt19937 random(23);
  const Version versions[] = {Version::kV3, Version::kV2, Version::kZmqv};
  for (int i = 0; i < 1000; ++i) {
    SCOPED_TRACE(i);
    // One in four with a short cap, so that capped passes are compared too.
    const long long cap = i % 4 == 0 ? 50 + random() % 2000 : kMaxSongTicks;
    EXPECT_TRUE(ExpectSameLength(RandomSong(random, versions[i % 3]), cap));
  }
}
