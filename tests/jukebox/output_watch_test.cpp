// SPDX-License-Identifier: MIT
// A device that goes away while a module plays: the jukebox stops the module
// cleanly, says so once on stderr, keeps its red line until a module plays
// again, and Return opens the device anew.
#include <string>

#include "drum_list.h"
#include "jukebox_fixture.h"
#include "keys.h"
#include "kwplay/default_player.h"
#include "kwplay/player.h"
#include "kwplay/sound_player.h"
#include "losable_output.h"
#include "module_control.h"
#include "output_watch.h"
#include "pulled_stream.h"
#include "tone_module.h"

namespace {

using kwtest::testDevice;

class OutputWatchTest : public JukeboxTest {
 protected:
  void SetUp() override {
    JukeboxTest::SetUp();
    testDevice = kwtest::TestDevice{};
  }

  kwtest::OutputFinderScope losable{&kwtest::FindLosableOutput};

  // A press and release of Return, then the frame's look at the output;
  // what the sound player prints of a failed start is left out.
  void PressReturn() {
    testing::internal::CaptureStdout();
    keys[kKeyReturn] = 1;
    HandleKeys();
    keys[kKeyReturn] = 0;
    HandleKeys();
    WatchOutput();
    testing::internal::GetCapturedStdout();
  }
};

TEST_F(OutputWatchTest, LostDeviceStopsTheModuleAndReturnPlaysAgain) {
  const std::string lostLine = "AUDIO OUTPUT LOST, THE DEVICE WENT AWAY";
  WriteFile("song.mod", ToneModule());
  ListFolder();
  PressReturn();
  ASSERT_NE(theplayer, nullptr);
  EXPECT_EQ(playingentry, 0);
  EXPECT_EQ(OutputLostLine(), "");

  testDevice.lost = true;
  testDevice.missing = true;
  testing::internal::CaptureStderr();
  WatchOutput();
  WatchOutput();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "kwplay-gl: audio output lost: the device went away\n");
  EXPECT_EQ(theplayer, nullptr);
  EXPECT_EQ(playbuffer, nullptr) << "the output is closed";
  EXPECT_EQ(playingentry, -1) << "no entry marked as playing";
  EXPECT_EQ(OutputLostLine(), lostLine);

  PressReturn();
  EXPECT_EQ(playingentry, -1);
  EXPECT_EQ(OutputLostLine(), lostLine) << "still no device";

  testDevice.missing = false;
  PressReturn();
  ASSERT_NE(theplayer, nullptr);
  EXPECT_NE(playbuffer, nullptr);
  EXPECT_EQ(playingentry, 0);
  EXPECT_EQ(OutputLostLine(), "");
  EXPECT_EQ(testDevice.opened, 3);
}

}  // namespace
