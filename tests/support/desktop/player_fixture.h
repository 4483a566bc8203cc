// SPDX-License-Identifier: MIT
// The desktop tests' one fixture: the player's window in-process under a
// display (desktop_session.h), with its own config folder (the saved list)
// and, unless a suite asks for the device, the core's pulled output, so a test
// pulls the stream itself and knows every byte that was played. KW_UI_PATH
// names the interface file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop_player.h"
#include "desktop_session.h"
#include "kwplay/audio_output.h"
#include "kwplay/default_player.h"
#include "kwplay/player.h"
#include "kwplay/sound_player.h"
#include "module_builder.h"
#include "player_panel.h"
#include "message_line.h"
#include "playlist.h"

namespace kwtest {

// A short song: one step, `speed` ticks a row, a note of instrument 1 on
// voice `voice` (others silent) at row 0; the song name is `name`.
inline std::vector<uint8_t> TinySong(const std::string& name, Version version = Version::kV3, uint8_t speed = 1) {
  std::vector<int8_t> square(64);
  for (size_t i = 0; i < square.size(); ++i) square[i] = i < 32 ? 90 : -90;
  ModuleBuilder b(version);
  b.Name(name).AddStep(1, 2, 2, 2).SetSampled(1, {"square", square, 0, 32, 64});
  b.SetCell(1, 0, {13, 1, 2, speed});
  b.SetCell(1, 8, {20, 1, 0, 0});
  return b.Build();
}

// A song where every voice plays, for muting: four patterns, notes on every row.
inline std::vector<uint8_t> FourVoiceSong(const std::string& name) {
  std::vector<int8_t> saw(64);
  for (size_t i = 0; i < saw.size(); ++i) saw[i] = static_cast<int8_t>(static_cast<int>(i) * 4 - 128);
  ModuleBuilder b;
  b.Name(name).AddStep(1, 2, 3, 4).AddStep(2, 3, 4, 1).SetSampled(1, {"saw", saw, 0, 32, 64});
  for (uint16_t p = 1; p <= 4; ++p)
    for (int row = 0; row < 16; row += 2) b.SetCell(p, row, {static_cast<uint8_t>(12 + p * 3 + row), 1, 0, 0});
  return b.Build();
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PlayerWindow : public testing::Test {
 protected:
  static void SetUpTestSuite() { app = DesktopApplication(KW_UI_PATH); }

  void SetUp() override {
    if (!app) GTEST_SKIP() << "no display";
    dir = MakeSessionFolder("kwplay-list-XXXXXX");
    ASSERT_FALSE(dir.empty());
    if (pulledOutput) {
      previousFinder = GetAudioOutputFinder();
      SetAudioOutputFinder(&FindPulledOutput);
    }
    Start();
  }

  void TearDown() override {
    if (!app) return;
    Stop();
    if (pulledOutput) SetAudioOutputFinder(previousFinder);
    std::filesystem::remove_all(dir);
  }

  void Start() {
    ASSERT_TRUE(StartWindow(app));
    if (pulledOutput) LSoundPlayer::closeDelayMicros = 0;  // the pulled output has no device to wait for
    Pump();
  }

  // Quits as the program does, and closes every window.
  void Stop() {
    testing::internal::CaptureStdout();
    StopWindow();
    testing::internal::GetCapturedStdout();
  }

  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    return kwtest::WriteFile(dir, name, bytes);
  }

  // The list's entries, as the session has them.
  unsigned Count() { return kwtest::Count(); }
  KwEntry* Entry(unsigned i) { return kwtest::Entry(i); }
  std::vector<std::string> Files() { return kwtest::Files(); }

  bool Measured() {
    return WaitFor([] { return !AddingPaths() && PendingDetails() == 0; });
  }

  void Action(const char* name, GVariant* parameter = nullptr) {
    g_action_group_activate_action(G_ACTION_GROUP(window), name, parameter);
    Pump();
  }

  std::string Label(const char* id) { return gtk_label_get_text(GTK_LABEL(gtk_builder_get_object(nibRef, id))); }
  std::string Message() { return Label("Message"); }
  std::string Status() { return Label("ZMQV-130"); }

  // Pulls frames through the render callback, as the device would.
  static std::vector<signed char> Pull(long frames) {
    std::vector<signed char> out(2 * static_cast<size_t>(frames));
    LSoundPlayer::audioCallback(theplayer ? theplayer->GetSoundPlayer() : nullptr,
                                reinterpret_cast<unsigned char*>(out.data()), out.size());
    return out;
  }

  inline static GtkApplication* app = nullptr;
  // A suite that plays through the device (SDL's dummy driver) clears it in its constructor.
  bool pulledOutput = true;
  AudioOutputFinder previousFinder = nullptr;
  std::string dir;
};

}  // namespace kwtest
