// SPDX-License-Identifier: MIT
// The playing song's transport driven directly, without a window: every
// command's effect on the state, the status text and the one notice it sends.
#include "playing_song.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop_player.h"
#include "kwplay/default_player.h"
#include "kwplay/player.h"
#include "kwplay/sound_player.h"
#include "losable_output.h"
#include "player_fixture.h"

namespace {

using Command = TransportCommand;
using State = TransportState;

// Filled by the observer that SetUp registers and emptied by TearDown. It sits at namespace scope,
// so the observer lambda needs no capture.
std::vector<TransportNotice> notices;

// One command and all that must hold after it. The steps of a case run on the same song, so each
// starts from the state the step before it left.
struct Step {
  Command command;
  const char* file;  // "tune", "other", "text" (no module), "gone" (missing); null: none
  // The value Transition must return. It is independent of `notice`: choosing "text" while a song
  // plays returns false, yet observers are told because the status text changed.
  bool done;
  State state;
  const char* status;  // the status text after the step; "=path": the step's file
  bool notice;         // whether observers heard of it
};

// The name becomes the last part of the test's name, so it must be unique and made of letters and
// digits, as GoogleTest requires.
struct Case {
  const char* name;
  std::vector<Step> steps;
};

class PlayingSongTest : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's files. Tests in
    // one process share the path, so TearDown has to remove it.
    dir = std::filesystem::temp_directory_path() / ("kwplay-song-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    Write("tune", kwtest::TinySong("Tune"));
    Write("other", kwtest::TinySong("Other"));
    std::string text = "not a module at all";
    Write("text", std::vector<uint8_t>(text.begin(), text.end()));
    // The device is global and a kLoseDevice step leaves `lost` set, so each test starts with a
    // fresh one.
    kwtest::testDevice = kwtest::TestDevice{};
    SetAudioOutputFinder(&kwtest::FindLosableOutput);
    delay = LSoundPlayer::closeDelayMicros;
    LSoundPlayer::closeDelayMicros = 0;
    TheSong().Reset();
    // Observers are dropped before the new one is added, since a second recorder would count each
    // notice twice. Observing comes last so that the setup itself is not recorded.
    TheSong().ForgetObservers();
    TheSong().Observe([](const TransportNotice& n) { notices.push_back(n); });
  }

  // The observer goes first, so the closing Reset adds nothing to `notices`. The saved close delay
  // comes back only after Reset and CleanUp, which still run with a delay of zero.
  void TearDown() override {
    TheSong().ForgetObservers();
    TheSong().Reset();
    CleanUp();
    notices.clear();
    LSoundPlayer::closeDelayMicros = delay;
    SetAudioOutputFinder(nullptr);
    std::filesystem::remove_all(dir);
  }

  void Write(const char* name, const std::vector<uint8_t>& bytes) {
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // song reads it.
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::string Path(const char* name) { return (dir / name).string(); }

  std::filesystem::path dir;
  unsigned delay = 0;
};

TEST_P(PlayingSongTest, CommandsMoveTheStateAndTellOnce) {
  PlayingSong& song = TheSong();
  int index = 0;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    if (step.command == Command::kLoseDevice) kwtest::testDevice.lost = true;
    // Held in a variable because Transition gets a pointer into it, and the "=path" check below
    // compares with it again.
    std::string path = step.file ? Path(step.file) : "";
    size_t told = notices.size();
    State before = song.State();
    EXPECT_EQ(song.Transition(step.command, step.file ? path.c_str() : nullptr, 0), step.done);
    EXPECT_EQ(song.State(), step.state);
    EXPECT_EQ(song.StatusText(), std::string(step.status) == "=path" ? path : step.status);
    EXPECT_EQ(playing, step.state == State::kPlaying || step.state == State::kPaused);
    EXPECT_EQ(playing, theplayer != nullptr) << "the output is open exactly while a song plays or pauses";
    // An assertion that ends the test, because notices.back() below must not be read from an empty
    // vector. With two notices so far, a step that tells must make it exactly three.
    ASSERT_EQ(notices.size(), told + (step.notice ? 1 : 0));
    if (step.notice) {
      EXPECT_EQ(notices.back().before, before);
      EXPECT_EQ(notices.back().after, step.state);
      // Paused counts as playing here: a toggle is a start attempt only from the other states,
      // such as stopped or device lost.
      bool wasPlaying = before == State::kPlaying || before == State::kPaused;
      bool start = step.command == Command::kPlay || (step.command == Command::kToggle && !wasPlaying);
      EXPECT_EQ(notices.back().started, start && step.done);
      // A failed start still carries a status: toggling on "text" gives started == false but a
      // startStatus other than kNoStart.
      EXPECT_EQ(notices.back().startStatus != kNoStart, start) << "the device's word follows every start tried";
    }
  }
}

// A reset leaves the song as a fresh session finds it, even from a playing,
// muted song; the next choice starts from there.
TEST_F(PlayingSongTest, ResetForgetsTheSongAndTheMask) {
  // TEST_F on a parameterized fixture has no parameter, so GetParam() must not be called in this
  // test.
  PlayingSong& song = TheSong();
  ASSERT_TRUE(song.Transition(Command::kPlay, Path("tune").c_str()));
  // A mask other than zero, so that the check for 0 after the reset proves something.
  song.SetMuteMask(0b0101);
  // Counted after the play and the mask change, so only notices sent by Reset itself would show.
  size_t told = notices.size();
  song.Reset();
  EXPECT_EQ(song.State(), State::kNoFile);
  EXPECT_FALSE(playing);
  EXPECT_EQ(theplayer, nullptr) << "the output is closed";
  EXPECT_STREQ(filename, "");
  EXPECT_EQ(song.muteMask, 0u);
  EXPECT_EQ(song.songLengthTicks, -1);
  EXPECT_EQ(song.Frame(), 0);
  EXPECT_EQ(notices.size(), told) << "nobody is told";
  EXPECT_FALSE(song.Transition(Command::kToggle)) << "no file to start";
  EXPECT_TRUE(song.Transition(Command::kChoose, Path("other").c_str()));
  EXPECT_EQ(song.State(), State::kStopped);
}

// Each case runs as a test of its own with a fresh SetUp, so no state passes from one case to the
// next.
INSTANTIATE_TEST_SUITE_P(
    DesktopTransport, PlayingSongTest,
    testing::Values(
        Case{"PlayPauseStop",
             {{Command::kChoose, "tune", true, State::kStopped, "=path", true},
              {Command::kToggle, nullptr, true, State::kPlaying, "Playing: Tune", true},
              {Command::kPause, nullptr, true, State::kPaused, "Paused: Tune", true},
              {Command::kPause, nullptr, false, State::kPaused, "Paused: Tune", false},
              {Command::kResume, nullptr, true, State::kPlaying, "Playing: Tune", true},
              {Command::kToggle, nullptr, true, State::kStopped, "Stopped", true},
              {Command::kStop, nullptr, false, State::kStopped, "Stopped", false},
              {Command::kPause, nullptr, false, State::kStopped, "Stopped", false},
              {Command::kPlay, "other", true, State::kPlaying, "Playing: Other", true},
              {Command::kPlay, "tune", true, State::kPlaying, "Playing: Tune", true}}},
        // A file that is no module, or gone, does not stop the playing song; the status line says why.
        Case{"ChoiceRefusedWhilePlaying",
             {{Command::kPlay, "tune", true, State::kPlaying, "Playing: Tune", true},
              {Command::kChoose, "text", false, State::kPlaying, "Not a recognized module format", true},
              {Command::kChoose, "gone", false, State::kPlaying, "Error loading module", true},
              {Command::kPlay, "gone", false, State::kPlaying, "Error loading module", false},
              {Command::kChoose, "other", true, State::kStopped, "=path", true}}},
        Case{"StartsThatFail",
             {{Command::kChoose, "text", true, State::kStopped, "=path", true},
              {Command::kToggle, nullptr, false, State::kStopped, "Not a recognized module format", true},
              {Command::kPlay, "gone", false, State::kStopped, "Error loading module", true}}},
        // The lost output stops the song once; Play opens a device again.
        Case{"DeviceLost",
             {{Command::kPlay, "tune", true, State::kPlaying, "Playing: Tune", true},
              {Command::kLoseDevice, nullptr, true, State::kDeviceLost, "Stopped", true},
              {Command::kLoseDevice, nullptr, false, State::kDeviceLost, "Stopped", false},
              {Command::kToggle, nullptr, true, State::kPlaying, "Playing: Tune", true}}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
