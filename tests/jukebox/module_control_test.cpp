// Return's stop, load and start, and what bad files leave behind: the jukebox
// stays silent and running, and ASan sees nothing leaked or freed twice.
#include <filesystem>
#include <vector>

#include "drum_list.h"
#include "jukebox_fixture.h"
#include "keys.h"
#include "kwplay/audio_output.h"
#include "kwplay/player.h"
#include "kwplay/sound_player.h"
#include "module_control.h"
#include "tone_module.h"

namespace {

using ModuleControlTest = JukeboxTest;

TEST_F(ModuleControlTest, ReturnPlaysTheSelectedFile) {
  WriteFile("song.mod", ToneModule());
  ListFolder();
  keys[kKeyReturn] = 1;
  HandleKeys();
  ASSERT_NE(theplayer, nullptr);
  EXPECT_NE(themodule, nullptr);
  EXPECT_NE(memptr, nullptr);
  EXPECT_NE(playbuffer, nullptr);  // the audio output is open

  EXPECT_EQ(KwStartPlayModule(), 0);  // already started: nothing happens
  EXPECT_EQ(KwStopPlayModule(), 0);
  EXPECT_EQ(theplayer, nullptr);
  EXPECT_EQ(themodule, nullptr);
  EXPECT_NE(memptr, nullptr);  // the image goes only with CleanUp
  EXPECT_EQ(KwStopPlayModule(), 0);
}

// Return is not latched: every frame it is down stops and reloads the file.
TEST_F(ModuleControlTest, HeldReturnRestartsEveryFrame) {
  std::string path = WriteFile("song.mod", ToneModule());
  ListFolder();
  keys[kKeyReturn] = 1;
  HandleKeys();
  ASSERT_NE(theplayer, nullptr);
  std::filesystem::remove(path);
  HandleKeys();  // the reload now fails: stopped
  EXPECT_EQ(theplayer, nullptr);
  EXPECT_EQ(memptr, nullptr);
}

TEST_F(ModuleControlTest, BadFilesLeaveTheJukeboxSilent) {
  std::vector<uint8_t> module = ToneModule();
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool removeAfterListing;
    bool imageKept;  // read, then refused by the Player, which stays until the next Return
  } cases[] = {
      {"vanished after listing", module, true, false},
      {"empty", {}, false, true},
      {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, false, true},
      {"cut after 20 bytes", std::vector<uint8_t>(module.begin(), module.begin() + 20), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetJukebox();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::string path = WriteFile("bad.mod", c.bytes);
    ListFolder();
    if (c.removeAfterListing) std::filesystem::remove(path);
    keys[kKeyReturn] = 1;
    HandleKeys();
    HandleKeys();  // held: the failed state is left cleanly each frame
    EXPECT_EQ(playbuffer, nullptr);
    EXPECT_EQ(memptr != nullptr, c.imageKept);
    EXPECT_EQ(theplayer != nullptr, c.imageKept);
    EXPECT_EQ(themodule != nullptr, c.imageKept);
  }
}

TEST_F(ModuleControlTest, NotAModuleIsRefusedByStart) {
  std::string path = WriteFile("text.mod", {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd'});
  ASSERT_NE(LoadModule(path.c_str()), nullptr);
  EXPECT_EQ(KwStartPlayModule(), 1);
}

TEST_F(ModuleControlTest, LoadModuleFailsCleanly) {
  std::string path = WriteFile("song.mod", ToneModule());
  ASSERT_EQ(LoadModule(path.c_str()), memptr);
  ASSERT_NE(memptr, nullptr);
  // A folder opens but cannot be read; a missing file does not open. Either
  // way the previous image is gone and nothing new is held.
  EXPECT_EQ(LoadModule(folder.c_str()), nullptr);
  EXPECT_EQ(memptr, nullptr);
  ASSERT_NE(LoadModule(path.c_str()), nullptr);
  EXPECT_EQ(LoadModule((folder / "missing.mod").c_str()), nullptr);
  EXPECT_EQ(memptr, nullptr);
}

// Hundreds of starts and stops in a row, as held Return gives them: under the
// sanitizers nothing is leaked and nothing is touched after it is freed.
TEST_F(ModuleControlTest, StartAndStopHundredsOfTimes) {
  std::string path = WriteFile("song.mod", ToneModule());
  SetAudioOutputFinder(&FindPulledOutput);  // about memory, not the device
  for (int i = 0; i < 300; ++i) {
    KwStopPlayModule();
    CleanUp();
    ASSERT_NE(LoadModule(path.c_str()), nullptr) << "round " << i;
    ASSERT_EQ(KwStartPlayModule(), 0) << "round " << i;
  }
  KwStopPlayModule();
  CleanUp();
  SetAudioOutputFinder(nullptr);
  EXPECT_EQ(theplayer, nullptr);
  EXPECT_EQ(memptr, nullptr);
}

}  // namespace
