// SPDX-License-Identifier: MIT
// The Player's lifecycle and the tick sequencer: row timing, speed, step
// jumps, the wrap to step 0 and the song-position moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine_song.h"
#include "kwplay/audio_output.h"
#include "pulled_stream.h"

using namespace kwtest;

namespace {

// One run of the row clock. Run number 1 is tick 1, and with the speed of 6 a player starts with,
// row 0 is read on tick 6, which is why every rowTicks list begins there.
struct TimingCase {
  const char* name;
  int speedRow;  // row of voice 3 that carries command 2; -1 for none
  uint8_t speed;
  std::vector<int> rowTicks;  // ticks on which rows 0 to 3 are read
};

TEST(Sequencer, RowsComeEverySpeedTicks) {
  const TimingCase cases[] = {
      {"default speed: first row on the sixth Run", -1, 0, {6, 12, 18, 24}},
      {"speed 1 reads a row every tick", 0, 1, {6, 7, 8, 9}},
      {"speed 0 reads a row every tick too", 0, 0, {6, 7, 8, 9}},
      {"speed 3 from row 0", 0, 3, {6, 9, 12, 15}},
      {"a change sets the length of the row that carries it", 1, 2, {6, 12, 14, 16}},
      {"a slower speed from row 1", 1, 9, {6, 12, 21, 30}},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBuilder b;
    // Voice 0 plays pattern 1 with a note on each of its 16 rows, so a Play call marks a row being
    // read. Voice 3 plays pattern 2, the one that receives the speed command, and pattern 3 stays
    // empty.
    b.AddStep(1, 3, 3, 2).SetSampled(1, Tone(40));
    for (int row = 0; row < 16; ++row) b.SetCell(1, row, {13, 1, 0, 0});
    // With speed 2 on row 1 the rows fall on ticks 6, 12, 14 and 16: row 1 is still read 6 ticks
    // after row 0, and the new speed already counts from there to row 2.
    if (c.speedRow >= 0) b.SetCell(2, c.speedRow, {0, 0, 2, c.speed});
    Song song(b);
    int last = c.rowTicks.back();
    std::vector<int> played;
    for (int tick = 1; tick <= last; ++tick) {
      song.RunTo(tick);
      for (const std::string& call : song.Calls(tick, 0))
        if (call.rfind("Play", 0) == 0) played.push_back(tick);
      // Displays see the position the tick left behind.
      SongPosition shown = song.player().GetSongPosition();
      EXPECT_EQ(shown.step, song.player().GetStep());
      EXPECT_EQ(shown.row, song.player().GetRow());
      EXPECT_EQ(shown.speed, song.player().GetSpeed());
      EXPECT_EQ(shown.ticks, tick);
      // The row heard is the one read last; before the first, row 0 of step 0.
      const auto read = std::count_if(c.rowTicks.begin(), c.rowTicks.end(), [&](int t) { return t <= tick; });
      EXPECT_EQ(shown.heardStep, 0);
      // With speed 3 at tick 10, rows were read on ticks 6 and 9, so read is 2 and row 1 is heard.
      // On ticks 1 to 5 read is 0, and the maximum keeps -1 from being expected.
      EXPECT_EQ(shown.heardRow, std::max<int>(static_cast<int>(read) - 1, 0));
    }
    EXPECT_EQ(played, c.rowTicks);
  }
}

struct Jump {
  int step, voice, row;
  uint8_t target;
};

struct JumpCase {
  const char* name;
  int steps;
  std::vector<Jump> jumps;
  // Its length also decides how many whole patterns the test runs.
  std::vector<int> played;  // the step of each pattern played, in order
};

// Voice 3 sets speed 1 in every step; each voice 0..2 of each step has a pattern of its own.
uint16_t PatternOf(int step, int voice) { return static_cast<uint16_t>(2 + 3 * step + voice); }

TEST(Sequencer, JumpsWaitForTheLastRowAndTheSongWraps) {
  const JumpCase cases[] = {
      {"no jump: after the last step comes step 0", 3, {}, {0, 1, 2, 0, 1}},
      {"a jump on row 3 takes effect after row 15", 3, {{0, 0, 3, 2}}, {0, 2, 0, 2}},
      {"a jump to the current step repeats it", 3, {{1, 1, 0, 1}}, {0, 1, 1, 1}},
      {"a target past the end leads to step 0", 3, {{1, 0, 9, 7}}, {0, 1, 0, 1}},
      {"a target equal to the step count leads to step 0", 3, {{1, 2, 15, 3}}, {0, 1, 0, 1}},
      {"same row: the highest voice wins", 3, {{0, 2, 4, 2}, {0, 0, 4, 1}}, {0, 2, 0, 2}},
      {"a later row wins over a higher voice", 3, {{0, 2, 2, 1}, {0, 0, 8, 2}}, {0, 2, 0, 2}},
  };
  for (const JumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBuilder b;
    // Pattern 1 is voice 3's in each step. Speed 1 on its row 0 makes every later tick read one
    // row, which the inner loop counts on.
    b.SetCell(1, 0, {0, 0, 2, 1});
    // PatternOf gives step 0 patterns 2 to 4 and step 1 patterns 5 to 7, so a jump written for one
    // step cannot show up in another.
    for (int s = 0; s < c.steps; ++s) b.AddStep(PatternOf(s, 0), PatternOf(s, 1), PatternOf(s, 2), 1);
    for (const Jump& j : c.jumps) b.SetCell(PatternOf(j.step, j.voice), j.row, {0, 0, 7, j.target});
    Song song(b);
    // Tick 5 is the last one before row 0 is read at the starting speed of 6; from here each
    // further tick reads exactly one row.
    song.RunTo(5);
    std::vector<int> played;
    for (size_t pattern = 0; pattern < c.played.size(); ++pattern) {
      int step = song.player().GetStep();
      played.push_back(step);
      // A pending jump never cuts a pattern short.
      for (int row = 0; row < 16; ++row) {
        ASSERT_EQ(song.player().GetStep(), step) << "pattern " << pattern << " row " << row;
        ASSERT_EQ(song.player().GetRow(), row) << "pattern " << pattern;
        song.RunTo(song.ticks() + 1);
      }
      // Row 15 has been read by now, so a jump has been carried out and cleared; -1 means none is
      // pending.
      EXPECT_EQ(song.player().GetJumpStep(), -1);
    }
    EXPECT_EQ(played, c.played);
  }
}

TEST(Sequencer, PendingJumpIsKeptUntilThePatternEnds) {
  ModuleBuilder b;
  // The jump sits in pattern 2, which only voice 0 of step 0 plays. Its target, step 1, would come
  // next anyway, so GetJumpStep is what shows that it was noted.
  b.AddStep(2, 1, 1, 1).AddStep(1, 1, 1, 1).SetCell(2, 3, {0, 0, 7, 1});
  Song song(b);
  song.RunTo(6 * 4);  // rows 0 to 3 read
  EXPECT_EQ(song.player().GetJumpStep(), 1);
  EXPECT_EQ(song.player().GetStep(), 0);
  // GetRow names the row to be read next, not the one last read.
  EXPECT_EQ(song.player().GetRow(), 4);
}

// argument is a step for kSet and a signed distance for kRequest; kInc and kDec ignore it.
struct MoveCase {
  const char* name;
  int start;
  enum { kSet, kInc, kDec, kRequest } op;
  int argument;
  int expected;
};

TEST(Sequencer, StepMovesKeepTheRow) {
  const MoveCase cases[] = {
      {"SetStep inside the list", 0, MoveCase::kSet, 2, 2},
      {"SetStep to step 0", 2, MoveCase::kSet, 0, 0},
      {"SetStep with a negative step changes nothing", 1, MoveCase::kSet, -1, 1},
      {"SetStep at the step count changes nothing", 1, MoveCase::kSet, 3, 1},
      {"IncStep", 1, MoveCase::kInc, 0, 2},
      {"IncStep on the last step gives step 0", 2, MoveCase::kInc, 0, 0},
      {"DecStep", 1, MoveCase::kDec, 0, 0},
      {"DecStep on step 0 gives the last step", 0, MoveCase::kDec, 0, 2},
      {"a requested move forward wraps at the next Run", 2, MoveCase::kRequest, 2, 1},
      {"a requested move back wraps at the next Run", 0, MoveCase::kRequest, -1, 2},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleBuilder b;
    b.AddStep(1, 1, 1, 1).AddStep(1, 1, 1, 1).AddStep(1, 1, 1, 1);
    Song song(b);
    song.RunTo(30);  // rows 0 to 4 read; the next tick reads no row
    ASSERT_EQ(song.player().GetRow(), 5);
    song.player().SetStep(c.start);
    ASSERT_EQ(song.player().GetStep(), c.start);
    switch (c.op) {
      case MoveCase::kSet: song.player().SetStep(c.argument); break;
      case MoveCase::kInc: song.player().IncStep(); break;
      case MoveCase::kDec: song.player().DecStep(); break;
      case MoveCase::kRequest:
        song.player().RequestStepMove(c.argument);
        EXPECT_EQ(song.player().GetStep(), c.start) << "moved before the tick";
        // Row 4 was read on tick 30 and row 5 is due on tick 36, so tick 31 carries out the move
        // without advancing the row. From step 2 a move of 2 gives 4, which wraps over three steps
        // to 1.
        song.RunTo(31);
        break;
    }
    EXPECT_EQ(song.player().GetStep(), c.expected);
    EXPECT_EQ(song.player().GetRow(), 5);
  }
}

TEST(PlayerLifecycle, ConstructedPlayerIsAtTheStartWithSilentVoices) {
  auto image = ModuleBuilder().AddStep(1, 1, 1, 1).Build();
  Module module(image.data(), image.size());
  Player player(&module, true);
  EXPECT_EQ(player.GetStep(), 0);
  EXPECT_EQ(player.GetRow(), 0);
  EXPECT_EQ(player.GetSpeed(), 6);
  EXPECT_EQ(player.GetJumpStep(), -1);
  const VoiceState zero{};
  for (int v = 0; v < 4; ++v) {
    EXPECT_EQ(std::memcmp(&player.GetVoice(v), &zero, sizeof zero), 0) << "voice " << v;
    for (int i = 0; i < 32; ++i) ASSERT_EQ(player.GetSynthWave(v)[i], 0) << "voice " << v << " byte " << i;
  }
}

// Kept outside the finder because its signature has no room for a counter; each case sets it back
// to 0.
int findsMade = 0;
AudioOutput* CountingFinder(const char** reason) {
  ++findsMade;
  return FindPulledOutput(reason);
}
AudioOutput* NoOutput(const char** reason) {
  *reason = "no device in this test";
  return nullptr;
}

TEST(PlayerLifecycle, RefusedModuleReturnsInitsCodeAndOpensNothing) {
  std::vector<uint8_t> badTag = ModuleBuilder().AddStep(1, 1, 1, 1).Build();
  // The version tag begins at byte 26, behind the song name.
  std::memcpy(badTag.data() + 26, "V.9", 3);
  std::vector<uint8_t> tooShort = ModuleBuilder().AddStep(1, 1, 1, 1).Build();
  tooShort.resize(511);
  const struct {
    const char* name;
    std::vector<uint8_t> image;
  } cases[] = {
      {"unknown version tag", badTag},
      {"shorter than the head", tooShort},
      {"no steps", ModuleBuilder().Build()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> image = c.image;
    Module module(image.data(), image.size());
    Player player(&module, true);
    findsMade = 0;
    kwtest::OutputFinderScope counting(&CountingFinder);
    EXPECT_EQ(player.Start(), StartResult::kNotModule);
    // No finder call at all shows that the module is checked before an output is looked for.
    EXPECT_EQ(findsMade, 0);
    EXPECT_EQ(player.GetSoundPlayer()->GetOutputUnit(), nullptr);
    EXPECT_EQ(player.GetBlock(), nullptr);
    EXPECT_EQ(player.GetSoundPlayer()->GetNumChannels(), 0);
  }
}

TEST(PlayerLifecycle, FailedOutputReturns2) {
  auto image = ModuleBuilder().AddStep(1, 1, 1, 1).Build();
  Module module(image.data(), image.size());
  Player player(&module, true);
  kwtest::OutputFinderScope none(&NoOutput);
  testing::internal::CaptureStdout();
  EXPECT_EQ(player.Start(), StartResult::kNoOutput);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(player.GetSoundPlayer()->GetOutputUnit(), nullptr);
}

TEST(PlayerLifecycle, StopEndsPlaybackForGood) {
  auto image = ModuleBuilder().AddStep(1, 1, 1, 1).SetSampled(1, Tone(40)).SetCell(1, 0, {13, 1, 0, 0}).Build();
  Module module(image.data(), image.size());
  // Held by pointer so that the destructor can be run inside the test, after Stop has already been
  // called.
  auto player = std::make_unique<Player>(&module, true);
  kwtest::OutputFinderScope pulled;
  ASSERT_EQ(player->Start(), StartResult::kPlaying);
  ASSERT_NE(player->GetBlock(), nullptr);
  ASSERT_EQ(player->Stop(), 0);
  EXPECT_EQ(player->GetSoundPlayer(), nullptr);  // and with it the output and the block
  EXPECT_EQ(player->GetBlock(), nullptr);
  EXPECT_EQ(player->Stop(), 0) << "a second Stop is harmless";
  EXPECT_EQ(player->Start(), StartResult::kNoSoundPlayer);
  EXPECT_EQ(player->GetSoundPlayer(), nullptr);
  // Nothing left to program: ticks and mixes do nothing.
  for (int i = 0; i < 12; ++i) player->Run();
  // Twelve ticks at speed 6 would have read rows 0 and 1 and left the row at 2.
  EXPECT_EQ(player->GetRow(), 0);
  EXPECT_EQ(player->Mix(), 0);
  player.reset();  // the destructor's own Stop finds nothing to delete
}

}  // namespace
