// SPDX-License-Identifier: MIT
// The desktop player with a 1,000-entry list, in-process under a display:
//   start  time from the program's start to the window shown (mapped and
//          painted once) with the list restored from its saved file;
//   add    the worst main-loop stall while a folder of 1,000 modules is added
//          and measured (a 1 ms timer notes every gap, in time and in the
//          main thread's processor time), and the time until every row and
//          every length is in;
//   memory resident memory with the list restored and a song playing.
//   xvfb-run -a -s '-screen 0 1024x768x24' desktop_bench [COUNT]
// GTK draws as the program has it draw (cairo unless GSK_RENDERER is set).
// The modules are copies of the demo songs in a temporary folder; the saved
// list and the config folder are temporary too.
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop_player.h"
#include "bench_measures.h"
#include "desktop_session.h"
#include "kwplay/device_output.h"
#include "player_panel.h"
#include "play_queue.h"
#include "playlist.h"

namespace {

using bench::Clock;
using bench::Millis;
using bench::ResidentKiB;
using bench::ThreadMillis;
const Clock::time_point programStart = Clock::now();

template <typename Done>
void RunUntil(Done done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// Copies of the demo songs: count files in folder.
void MakeFolder(const std::string& folder, int count) {
  std::filesystem::create_directories(folder);
  const char* songs[] = {"neon_drift.kwm", "pixel_garden.kwm", "harbor_lights.kwm"};
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/song%04d.kwm", i);
    std::filesystem::copy_file(std::string(KW_MODULES_DIR) + "/" + songs[i % 3], folder + name,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

bool painted = false;
void OnPainted(GdkFrameClock*, gpointer) { painted = true; }

// Notes the longest gap between two runs of a 1 ms timer, and the most
// processor time the main thread spent in one.
struct StallMeter {
  Clock::time_point last = Clock::now();
  double lastCpu = ThreadMillis();
  double worst = 0, worstCpu = 0;
};
gboolean Tick(gpointer data) {
  auto* m = static_cast<StallMeter*>(data);
  auto now = Clock::now();
  double cpu = ThreadMillis();
  m->worst = std::max(m->worst, std::chrono::duration<double, std::milli>(now - m->last).count());
  m->worstCpu = std::max(m->worstCpu, cpu - m->lastCpu);
  m->last = now;
  m->lastCpu = cpu;
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  UseDeviceOutput();  // as the program does: the song plays on the (dummy) device
  int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  std::string dir = kwtest::MakeSessionFolder("kwplay-bench-XXXXXX");
  setenv("GSETTINGS_BACKEND", "memory", 0);
  setenv("GTK_A11Y", "none", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  MakeFolder(dir + "/songs", count);

  // A first run adds the folder and saves the list (not timed as start-up).
  auto gtkStart = Clock::now();
  PreferCairoDrawing();
  if (!gtk_init_check()) {
    std::puts("no display");
    return 77;
  }
  double gtkInit = Millis(gtkStart);
  GtkApplication* app = kwtest::DesktopApplication(KW_UI_PATH);

  auto activate = Clock::now();
  g_application_activate(G_APPLICATION(app));
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
  RunUntil([] { return gtk_widget_get_mapped(GTK_WIDGET(window)); });
  clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
  painted = false;
  g_signal_connect(clock, "after-paint", G_CALLBACK(OnPainted), nullptr);
  RunUntil([] { return painted; });
  auto env = [](const char* name) { return g_getenv(name) ? g_getenv(name) : "(unset)"; };
  std::printf("drawing:      GSK_RENDERER=%s GDK_DEBUG=%s\n", env("GSK_RENDERER"), env("GDK_DEBUG"));
  std::printf("empty list:   window shown %.1f ms after activation (gtk_init %.1f ms)\n", Millis(activate), gtkInit);

  StallMeter meter;
  guint tick = g_timeout_add(1, Tick, &meter);
  kwtest::Pump();
  meter = StallMeter{};
  auto adding = Clock::now();
  double addingCpu = ThreadMillis();
  AddPaths({dir + "/songs"});
  RunUntil([] { return !AddingPaths(); });
  double added = Millis(adding), addedCpu = ThreadMillis() - addingCpu;
  RunUntil([] { return PendingDetails() == 0; });
  double measured = Millis(adding);
  // Let the view catch up with the last details.
  auto settle = Clock::now();
  while (Millis(settle) < 300) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  std::printf("add folder:   %d modules in the list after %.1f ms (main thread busy %.1f ms), all measured after %.0f ms;\n"
              "              worst main-loop stall %.1f ms (main thread busy %.1f ms of it)\n",
              count, added, addedCpu, measured, meter.worst, meter.worstCpu);

  auto saving = Clock::now();
  SavePlaylist();
  std::printf("save:         the list of %d written in %.1f ms\n", count, Millis(saving));

  // Start-up with the list restored: from this program's point of view, a
  // second start of the window (the process start is reported separately).
  std::fflush(stdout);
  kwtest::StopWindow();
  activate = Clock::now();
  double activateCpu = ThreadMillis();
  g_application_activate(G_APPLICATION(app));
  double built = Millis(activate), builtCpu = ThreadMillis() - activateCpu;
  RunUntil([] { return gtk_widget_get_mapped(GTK_WIDGET(window)); });
  clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
  painted = false;
  g_signal_connect(clock, "after-paint", G_CALLBACK(OnPainted), nullptr);
  RunUntil([] { return painted; });
  std::printf("restored:     %u entries; window built in %.1f ms (main thread busy %.1f ms),\n"
              "              shown and painted %.1f ms after activation (main thread busy %.1f ms)\n",
              g_list_model_get_n_items(PlaylistModel()), built, builtCpu, Millis(activate),
              ThreadMillis() - activateCpu);
  std::printf("              gtk_init %.1f ms + shown %.1f ms = %.1f ms from a cold start of the window\n", gtkInit,
              Millis(activate), gtkInit + Millis(activate));

  PlayEntry(TheWindow().messages, 0);
  auto playingSince = Clock::now();
  while (Millis(playingSince) < 3000) g_main_context_iteration(nullptr, TRUE);
  std::printf("memory:       %ld KiB resident with %u entries and a song playing (%s)\n", ResidentKiB(),
              g_list_model_get_n_items(PlaylistModel()), playing ? "playing" : "not playing");
  std::printf("(whole run %.0f ms)\n", Millis(programStart));
  std::fflush(stdout);
  ShutDown();
  g_object_unref(app);
  std::filesystem::remove_all(dir);
  return 0;
}
