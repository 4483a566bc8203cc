// SPDX-License-Identifier: MIT
// The desktop player's window in-process, for the tests and the benchmark.
#include "desktop_session.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "desktop_player.h"

namespace kwtest {

// Runs the player's window inside the calling process, with the GTK main loop turned by hand, so
// queued events are handled when something pumps them. The application is made once and reused,
// while each session sets its config folder before the window is activated. Stopping shuts the
// player down, then destroys whatever toplevels remain and pumps once more.
void Pump() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

GtkApplication* DesktopApplication(const char* uiPath) {
  static GtkApplication* app = nullptr;
  // Remembers a failed start too: without a display, later calls return null without trying GTK
  // again.
  static bool tried = false;
  if (tried) return app;
  tried = true;
  // Set before GTK starts, which reads them then; the final 0 keeps a value the caller's
  // environment already has.
  setenv("GSETTINGS_BACKEND", "memory", 0);
  setenv("GTK_A11Y", "none", 0);
  PreferCairoDrawing();
  if (!gtk_init_check()) return nullptr;
  app = NewDesktopApplication(uiPath);
  g_application_register(G_APPLICATION(app), nullptr, nullptr);
  return app;
}

std::string MakeSessionFolder(const char* pattern) {
  gchar* made = g_dir_make_tmp(pattern, nullptr);
  if (!made) return "";
  std::string folder = made;
  g_free(made);
  setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  return folder;
}

bool StartWindow(GtkApplication* app) {
  g_application_activate(G_APPLICATION(app));
  return TheWindow().startStatus == 0 && window;
}

void StopWindow() {
  if (window) ShutDown();
  CloseAllWindows();
}

void CloseAllWindows() {
  GListModel* toplevels = gtk_window_get_toplevels();
  while (g_list_model_get_n_items(toplevels) > 0) {
    // The list hands out a reference of its own, so w outlives its destruction until the unref.
    // Destroying takes it off the list, so index 0 is then the next window.
    auto* w = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, 0));
    gtk_window_destroy(w);
    g_object_unref(w);
  }
  Pump();
}

unsigned Count() { return EntryCount(); }

KwEntry* Entry(unsigned i) { return EntryAt(i); }

std::vector<std::string> Files() {
  std::vector<std::string> names;
  for (unsigned i = 0; i < Count(); ++i) names.push_back(std::filesystem::path(EntryPath(Entry(i))).filename());
  return names;
}

std::string WriteFile(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = folder + "/" + name;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace kwtest
