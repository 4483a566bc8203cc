// SPDX-License-Identifier: MIT
// A sound device that goes away while a song plays, or is not there when one
// starts: the window stops cleanly and says so in the message line, the list
// does not try song after song, and Play opens the device again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kwplay/default_player.h"
#include "kwplay/player.h"
#include "kwplay/song_stream.h"
#include "losable_output.h"
#include "play_queue.h"
#include "player_fixture.h"
#include "transport.h"

namespace {

using kwtest::FindLosableOutput;
using kwtest::PlayerWindow;
using kwtest::testDevice;
using kwtest::TinySong;

const char kLost[] = "Audio output lost: the device went away";
const char kNoDevice[] = "No sound device: nothing will be heard";

class OutputProblems : public PlayerWindow {
 protected:
  void SetUp() override {
    PlayerWindow::SetUp();
    if (IsSkipped()) return;
    testDevice = kwtest::TestDevice{};
    SetAudioOutputFinder(&FindLosableOutput);
  }

  std::string Button() { return gtk_button_get_label(GTK_BUTTON(gtk_builder_get_object(nibRef, "ZMQV-128"))); }

  // A start without a device prints the failed step; that is not what is tested here.
  void Quietly(void (*what)()) {
    testing::internal::CaptureStdout();
    what();
    testing::internal::GetCapturedStdout();
  }
};

// Lost while playing: the next look of the window's timer stops the song
// (output closed, button back to Start), the status line says Stopped and
// the message line why. Play tries again: no device yet, then one.
TEST_F(OutputProblems, LostDeviceStopsThePlayAndPlayTriesAgain) {
  std::string song = WriteFile("tune.kwm", TinySong("Tune"));
  GFile* file = g_file_new_for_path(song.c_str());
  OpenTheFile(file);
  g_object_unref(file);
  Action("Play");
  ASSERT_TRUE(playing);
  EXPECT_EQ(Button(), "Stop Play");

  testDevice.lost = true;
  testDevice.missing = true;
  TheSong().Follow();
  EXPECT_FALSE(playing);
  EXPECT_EQ(theplayer, nullptr) << "the output is closed";
  EXPECT_EQ(Button(), "Start Play");
  EXPECT_EQ(Status(), "Stopped");
  EXPECT_EQ(Message(), kLost);
  TheSong().Follow();
  EXPECT_EQ(Message(), kLost) << "said once, and it stays";

  Quietly([] { g_action_group_activate_action(G_ACTION_GROUP(window), "Play", nullptr); });
  EXPECT_FALSE(playing);
  EXPECT_EQ(Button(), "Start Play");
  EXPECT_EQ(Status(), "Error initializing soundplayer");
  EXPECT_EQ(Message(), kNoDevice);

  testDevice.missing = false;
  Action("Play");
  ASSERT_TRUE(playing);
  EXPECT_EQ(Button(), "Stop Play");
  EXPECT_EQ(Status(), "Playing: Tune");
  EXPECT_EQ(Message(), "") << "the device is back";
  EXPECT_EQ(testDevice.opened, 3);
  // The song again from its start, as an uninterrupted play gives it.
  std::vector<uint8_t> image = TinySong("Tune");
  SongRenderer reference(image.data(), image.size());
  ASSERT_EQ(reference.Start(), StartResult::kPlaying);
  constexpr long kFrames = 8 * kBlockFrames;
  std::vector<signed char> expected(2 * kFrames);
  reference.Render(expected.data(), kFrames);
  ASSERT_NE(expected, std::vector<signed char>(2 * kFrames, 0));
  EXPECT_EQ(Pull(kFrames), expected);
}

// The device goes between two songs of the list: the next song is tried once
// and the list stops there, marked at that song; Next and Play try once each
// and keep the message; Play with the device back plays the marked song.
TEST_F(OutputProblems, ListTriesAMissingDeviceOnce) {
  for (const char* n : {"a", "b", "c", "d"}) WriteFile(std::string("list/") + n + ".kwm", TinySong(n));
  AddPaths({dir + "/list"});
  ASSERT_TRUE(Measured());
  ASSERT_TRUE(PlayEntry(TheWindow().messages, 0));
  testDevice.missing = true;
  testDevice.opened = 0;
  Pull(static_cast<long>((TheSong().songLengthTicks + 1) * kBlockFrames));
  Quietly([] { TheSong().Follow(); });
  EXPECT_FALSE(playing);
  EXPECT_EQ(testDevice.opened, 1);
  EXPECT_EQ(ThePlaylist().playingEntry, Entry(1));
  EXPECT_EQ(Button(), "Start Play");
  EXPECT_EQ(Message(), kNoDevice);

  // Next moves the mark to the song it tried; Play and an activated entry leave it.
  struct Case { const char* what; void (*press)(); };
  const Case cases[] = {
      {"Next", [] { TransportNext(TheWindow().messages, 1); }},
      {"Play", [] { TransportPlay(TheWindow().messages); }},
      {"the entry activated", [] { PlayEntry(TheWindow().messages, 3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testDevice.opened = 0;
    ShowMessage(TheWindow().messages, "");
    Quietly(c.press);
    EXPECT_FALSE(playing);
    EXPECT_EQ(testDevice.opened, 1);
    EXPECT_EQ(ThePlaylist().playingEntry, Entry(2));
    EXPECT_EQ(Message(), kNoDevice);
  }

  testDevice.missing = false;
  TransportPlay(TheWindow().messages);
  ASSERT_TRUE(playing);
  EXPECT_EQ(ThePlaylist().playingEntry, Entry(2));
  EXPECT_EQ(Status(), "Playing: c");
  EXPECT_TRUE(TheSong().listPlaying) << "its end plays the next";
  EXPECT_EQ(Message(), "");
}

}  // namespace
