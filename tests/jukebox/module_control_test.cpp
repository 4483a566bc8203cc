// SPDX-License-Identifier: MIT
// Return's stop, load and start, and what bad files leave behind: the jukebox
// stays silent and running, and ASan sees nothing leaked or freed twice.
#include <filesystem>
#include <string>
#include <vector>

#include "drum_list.h"
#include "jukebox_fixture.h"
#include "keys.h"
#include "kwplay/audio_output.h"
#include "kwplay/default_player.h"
#include "kwplay/player.h"
#include "kwplay/sound_player.h"
#include "module_control.h"
#include "pulled_stream.h"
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

  EXPECT_EQ(KwStartPlayModule(), StartResult::kPlaying);  // already started: nothing happens
  EXPECT_EQ(KwStopPlayModule(), 0);
  EXPECT_EQ(theplayer, nullptr);
  EXPECT_EQ(themodule, nullptr);
  EXPECT_NE(memptr, nullptr);  // the image goes only with CleanUp
  EXPECT_EQ(KwStopPlayModule(), 0);
}

// Return acts on its press: held over many frames it opens the file and the
// audio device once, and a new press plays the file again.
TEST_F(ModuleControlTest, HeldReturnPlaysOnce) {
  static int opened;
  opened = 0;
  kwtest::OutputFinderScope counting([](const char** reason) {
    ++opened;
    return FindPulledOutput(reason);
  });
  WriteFile("song.mod", ToneModule());
  ListFolder();
  keys[kKeyReturn] = 1;
  for (int frame = 0; frame < 15; ++frame) HandleKeys();
  EXPECT_EQ(opened, 1);
  ASSERT_NE(theplayer, nullptr);
  keys[kKeyReturn] = 0;
  HandleKeys();
  keys[kKeyReturn] = 1;
  HandleKeys();
  HandleKeys();
  EXPECT_EQ(opened, 2);
  EXPECT_NE(theplayer, nullptr);
  KwStopPlayModule();
}

// The text matches the pattern, in which @ stands for the path and * for a
// run of digits.
bool Said(const std::string& text, const std::string& pattern, const std::string& path) {
  size_t at = 0;
  for (char c : pattern) {
    if (c == '@') {
      if (text.compare(at, path.size(), path) != 0) return false;
      at += path.size();
    } else if (c == '*') {
      size_t digits = at;
      while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
      if (digits == at) return false;
      at = digits;
    } else if (at >= text.size() || text[at++] != c) {
      return false;
    }
  }
  return at == text.size();
}

// The new file is read and checked before the playing one stops: a selection
// that is gone or is no module (changed after the listing) leaves the music
// playing, and with nothing playing the jukebox stays silent and holds
// nothing. Either way one line on stderr names the file and says why, in
// the console's words.
TEST_F(ModuleControlTest, ReturnOnABadFileLeavesTheMusicPlayingAndSaysWhy) {
  std::vector<uint8_t> module = ToneModule();
  enum Change { kRewrite, kRemove, kFolder };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    Change change;
    const char* said;
  } cases[] = {
      {"vanished after listing", module, kRemove, "kwplay-gl: cannot read @: No such file or directory\n"},
      {"a folder in its place", module, kFolder, "kwplay-gl: cannot read @: not a regular file\n"},
      {"empty", {}, kRewrite, "kwplay-gl: @: Not a recognized module format\n"},
      {"text", std::vector<uint8_t>(600, 'x'), kRewrite, "kwplay-gl: @: Not a recognized module format\n"},
      {"cut after 20 bytes", std::vector<uint8_t>(module.begin(), module.begin() + 20), kRewrite,
       "kwplay-gl: @: Not a recognized module format\n"},
      {"cut in the step list", std::vector<uint8_t>(module.begin(), module.begin() + 520), kRewrite,
       "kwplay-gl: @: truncated, at least * bytes missing\n"},
  };
  for (const auto& c : cases) {
    for (bool playingBefore : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.what << (playingBefore ? ", playing" : ", silent"));
      ResetJukebox();
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder);
      WriteFile("a.mod", module);
      std::string bad = WriteFile("b.mod", module);
      ListFolder();
      ASSERT_EQ(dirlister.GetDirItemCount(), 2);
      if (playingBefore) {
        keys[kKeyReturn] = 1;
        HandleKeys();
        keys[kKeyReturn] = 0;
        HandleKeys();
        ASSERT_NE(theplayer, nullptr);
      }
      Player* player = theplayer;
      unsigned char* image = memptr;
      if (c.change != kRewrite) std::filesystem::remove(bad);
      if (c.change == kFolder) std::filesystem::create_directory(bad);
      if (c.change == kRewrite) WriteFile("b.mod", c.bytes);
      disppos = 1;
      keys[kKeyReturn] = 1;
      testing::internal::CaptureStderr();
      HandleKeys();
      std::string said = testing::internal::GetCapturedStderr();
      EXPECT_PRED3(Said, said, c.said, bad);
      EXPECT_EQ(theplayer, player);
      EXPECT_EQ(memptr, image);
      EXPECT_EQ(playbuffer != nullptr, playingBefore);
      EXPECT_EQ(playingentry, playingBefore ? 0 : -1);
    }
  }
}

// A module that starts without a sound device is silent: the sound player
// prints its failed step on stdout as ever, and the jukebox names the file on
// stderr. Nothing is marked as playing.
TEST_F(ModuleControlTest, ReturnWithoutASoundDeviceSaysSo) {
  std::string path = WriteFile("song.mod", ToneModule());
  ListFolder();
  keys[kKeyReturn] = 1;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    kwtest::OutputFinderScope none([](const char** reason) -> AudioOutput* {
      *reason = "no device here";
      return nullptr;
    });
    HandleKeys();
  }
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, "kwplay-gl: " + path + ": No sound device: nothing will be heard\n");
  EXPECT_EQ(out, "Failed to start CoreAudio: FindNextComponent returned NULL\nno device here\n");
  EXPECT_NE(theplayer, nullptr);
  EXPECT_EQ(playingentry, -1);
}

// A module chosen while another plays replaces it, and becomes the entry
// marked as playing.
TEST_F(ModuleControlTest, ReturnOnAnotherModuleReplacesThePlayingOne) {
  WriteFile("a.mod", ToneModule(0));
  WriteFile("b.mod", ToneModule(1));
  ListFolder();
  keys[kKeyReturn] = 1;
  HandleKeys();
  EXPECT_EQ(playingentry, 0);
  keys[kKeyReturn] = 0;
  HandleKeys();
  disppos = 1;
  keys[kKeyReturn] = 1;
  testing::internal::CaptureStderr();
  HandleKeys();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a module that plays needs no word";
  ASSERT_NE(theplayer, nullptr);
  EXPECT_EQ(playingentry, 1);
  EXPECT_NE(playbuffer, nullptr);
}

// A module cut short in its sound data plays as kwplay plays it, the missing
// bytes silent, with kwplay's warning on stderr.
TEST_F(ModuleControlTest, ReturnPlaysAModuleCutInItsSoundData) {
  const std::vector<uint8_t> module = ToneModule();
  std::string path = WriteFile("cut.mod", {module.begin(), module.end() - 10});
  ListFolder();
  testing::internal::CaptureStderr();
  keys[kKeyReturn] = 1;
  HandleKeys();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kwplay-gl: warning: " + path + " is truncated, 10 bytes missing: played as silence\n");
  ASSERT_NE(theplayer, nullptr);
  EXPECT_EQ(playingentry, 0);
  EXPECT_NE(playbuffer, nullptr);
}

TEST_F(ModuleControlTest, NotAModuleIsRefusedByStart) {
  std::string path = WriteFile("text.mod", {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd'});
  ASSERT_NE(LoadModule(path.c_str()), nullptr);
  EXPECT_EQ(KwStartPlayModule(), StartResult::kNotModule);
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
  kwtest::OutputFinderScope pulled;  // about memory, not the device
  for (int i = 0; i < 300; ++i) {
    KwStopPlayModule();
    CleanUp();
    ASSERT_NE(LoadModule(path.c_str()), nullptr) << "round " << i;
    ASSERT_EQ(KwStartPlayModule(), StartResult::kPlaying) << "round " << i;
  }
  KwStopPlayModule();
  CleanUp();
  EXPECT_EQ(theplayer, nullptr);
  EXPECT_EQ(memptr, nullptr);
}

}  // namespace
