// kwplay-app, the desktop player: a window with a Start/Stop button, a status
// line and an oscilloscope, and a menu bar with Open, About and Quit.
#include <unistd.h>

#include <string>

#include "desktop_player.h"

namespace {

// The interface file lives beside the program.
std::string InterfaceFilePath() {
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "main.ui";
  std::string path(self, static_cast<size_t>(length));
  return path.substr(0, path.rfind('/') + 1) + "main.ui";
}

}  // namespace

int main() {
  std::string uiPath = InterfaceFilePath();
  GtkApplication* app = NewDesktopApplication(uiPath.c_str());
  g_application_run(G_APPLICATION(app), 0, nullptr);
  int status = startStatus == 0 ? ShutDown() : -1;
  g_object_unref(app);
  return status;
}
