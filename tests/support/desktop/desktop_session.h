// SPDX-License-Identifier: MIT
// The desktop player's window in-process under a display, as the tests and the
// benchmark drive it: GTK and the application once per process, a temporary
// folder that is also the config folder (so the saved list stays out of the
// home folder), and the window started and quit as the program does.
// Main thread.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <vector>

#include "playlist.h"

namespace kwtest {

// Runs the main loop while anything is pending.
void Pump();

// Runs the main loop until done() holds or `seconds` pass (slow sanitizer builds).
template <typename Done>
bool WaitFor(Done done, int seconds = 20) {
  gint64 end = g_get_monotonic_time() + seconds * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < end) {
    Pump();
    g_usleep(2000);
  }
  return done();
}

// GTK, drawing as the program draws (cairo), and the player's application
// over the interface file at uiPath, registered: once per process, as GTK
// starts only once. Null without a display.
GtkApplication* DesktopApplication(const char* uiPath);

// A new temporary folder named after pattern (g_dir_make_tmp), made the config
// folder's parent: XDG_CONFIG_HOME is its "config". Empty when it cannot be made.
std::string MakeSessionFolder(const char* pattern);

// Activates the application as a start of the program does: true when the window started.
bool StartWindow(GtkApplication* app);
// Quits as the program does when a window is up (ShutDown prints "Bye"), and
// closes every window.
void StopWindow();
void CloseAllWindows();

// The list's entries: how many, one (the list keeps it), and the file names in order.
unsigned Count();
KwEntry* Entry(unsigned i);
std::vector<std::string> Files();

// Writes bytes to folder/name, making the folders on the way; the path.
std::string WriteFile(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes);

}  // namespace kwtest
