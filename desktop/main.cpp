// SPDX-License-Identifier: MIT
// kwplay-app, the desktop player: a window with a Start/Stop button, a status
// line and an oscilloscope, a playlist, a position bar and the four voices,
// and a menu bar with Open, About and Quit. kwplay-app FILE... adds the files
// to the list (of the window already running, if there is one) and plays.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "desktop_player.h"
#include "kwplay/device_output.h"
#include "listening.h"

namespace {

// The interface file lives beside the program in the build tree, and in the
// data folder once installed; when neither has it, start-up says so.
std::string InterfaceFilePath() {
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "main.ui";
  std::string path(self, static_cast<size_t>(length));
  std::string folder = path.substr(0, path.rfind('/') + 1);
  std::string beside = folder + "main.ui";
  std::string installed = folder + KWPLAY_DATA_FROM_BINDIR "/main.ui";
  return access(beside.c_str(), R_OK) != 0 && access(installed.c_str(), R_OK) == 0 ? installed : beside;
}

// --version answers before anything else: registering the application
// already opens the display.
bool AsksForVersion(int argc, char** argv) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
    if (std::strcmp(argv[i], "--version") == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (AsksForVersion(argc, argv)) {
    std::puts("kwplay-app " KWPLAY_VERSION);
    return 0;
  }
  UseDeviceOutput();
  // The device plays through the listening settings' stage: off (the exact
  // stream) until a setting leaves its default.
  SetDeviceStage(&TheListening().Stage());
  PreferCairoDrawing();
  std::string uiPath = InterfaceFilePath();
  GtkApplication* app = NewDesktopApplication(uiPath.c_str());
  gtk_window_set_default_icon_name("org.kwplay.Desktop");  // the installed hicolor icon
  // Listed by --help; main answers it above.
  g_application_add_main_option(G_APPLICATION(app), "version", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                "Print the version and exit", nullptr);
  // A second instance hands its files to the first (in g_application_run) and is done.
  bool remote = g_application_register(G_APPLICATION(app), nullptr, nullptr) &&
                g_application_get_is_remote(G_APPLICATION(app));
  int run = g_application_run(G_APPLICATION(app), argc, argv);
  if (remote) {
    g_object_unref(app);
    return run;
  }
  int status = TheWindow().startStatus == 0 ? ShutDown() : -1;
  g_object_unref(app);
  return status;
}
