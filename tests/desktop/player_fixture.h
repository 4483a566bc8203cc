// SPDX-License-Identifier: MIT
// A fixture for the desktop player's window in-process under a display, with
// its own config folder (the saved list) and the core's pulled output, so a
// test pulls the stream itself and knows every byte that was played.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop_player.h"
#include "kwplay/audio_output.h"
#include "kwplay/default_player.h"
#include "kwplay/player.h"
#include "kwplay/sound_player.h"
#include "module_builder.h"
#include "player_panel.h"
#include "playlist.h"

namespace kwtest {

inline void Pump() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

// Runs the main loop until done() holds or twenty seconds pass (slow sanitizer builds).
template <typename Done>
bool WaitFor(Done done) {
  gint64 end = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < end) {
    Pump();
    g_usleep(2000);
  }
  return done();
}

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
  static void SetUpTestSuite() {
    setenv("GSETTINGS_BACKEND", "memory", 0);
    setenv("GTK_A11Y", "none", 0);
    // Drawn as the program draws (cairo), not with GL.
    PreferCairoDrawing();
    if (!gtk_init_check()) return;
    app = NewDesktopApplication(KW_UI_PATH);
    g_application_register(G_APPLICATION(app), nullptr, nullptr);
  }

  void SetUp() override {
    if (!app) GTEST_SKIP() << "no display";
    gchar* made = g_dir_make_tmp("kwplay-list-XXXXXX", nullptr);
    ASSERT_NE(made, nullptr);
    dir = made;
    g_free(made);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    previousFinder = GetAudioOutputFinder();
    SetAudioOutputFinder(&FindPulledOutput);
    filename[0] = '\0';
    TheSong().SetMuteMask(0);
    Start();
  }

  void TearDown() override {
    if (!app) return;
    Stop();
    SetAudioOutputFinder(previousFinder);
    std::filesystem::remove_all(dir);
  }

  void Start() {
    g_application_activate(G_APPLICATION(app));
    ASSERT_EQ(startStatus, 0);
    LSoundPlayer::closeDelayMicros = 0;  // the pulled output has no device to wait for
    Pump();
  }

  // Quits as the program does, and closes every window.
  void Stop() {
    testing::internal::CaptureStdout();
    ShutDown();
    testing::internal::GetCapturedStdout();
    GListModel* toplevels = gtk_window_get_toplevels();
    while (g_list_model_get_n_items(toplevels) > 0) {
      auto* w = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, 0));
      gtk_window_destroy(w);
      g_object_unref(w);
    }
    Pump();
  }

  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }

  unsigned Count() { return g_list_model_get_n_items(G_LIST_MODEL(playlist)); }

  KwEntry* Entry(unsigned i) {
    auto* e = static_cast<KwEntry*>(g_list_model_get_item(G_LIST_MODEL(playlist), i));
    g_object_unref(e);  // the list keeps it
    return e;
  }

  // The file names in list order.
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (unsigned i = 0; i < Count(); ++i) names.push_back(std::filesystem::path(EntryPath(Entry(i))).filename());
    return names;
  }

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
  AudioOutputFinder previousFinder = nullptr;
  std::string dir;
};

}  // namespace kwtest
