// SPDX-License-Identifier: MIT
// The desktop player's pattern view and voice scopes, in-process under a
// display, with a demo song playing on the (dummy) device:
//   frames  the main thread's work per frame (its processor time from one
//           frame's end of painting to the next's) while every view is
//           redrawn at every frame of the frame clock: with the song's views
//           hidden, with each alone, then with the pattern view and the four
//           scopes shown; median and worst, the part of it spent painting,
//           and the frame rate reached;
//   memory  resident memory with both views shown and the song playing.
//   xvfb-run -a -s '-screen 0 1024x768x24' views_bench [SECONDS] [--png FILE]
// GTK draws as the program has it draw (cairo unless GSK_RENDERER is set).
// With --png, the window with both views (voice 4 muted) is also saved as a
// picture, as the README shows it.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop_player.h"
#include "bench_measures.h"
#include "desktop_session.h"
#include "kwplay/device_output.h"
#include "player_panel.h"

namespace {

using bench::Clock;
using bench::Millis;
using bench::ResidentKiB;
using bench::ThreadMillis;

// The frames painted while it is connected: the main thread's processor time
// and the wall time between one frame's end of painting and the next's.
struct FrameMeter {
  double lastCpu = -1, paintStart = -1;
  Clock::time_point last;
  std::vector<double> work, interval, paint;
};

void OnBeforePaint(GdkFrameClock*, gpointer data) { static_cast<FrameMeter*>(data)->paintStart = ThreadMillis(); }

void OnAfterPaint(GdkFrameClock*, gpointer data) {
  auto* m = static_cast<FrameMeter*>(data);
  double cpu = ThreadMillis();
  auto now = Clock::now();
  if (m->paintStart >= 0) m->paint.push_back(cpu - m->paintStart);
  if (m->lastCpu >= 0) {
    m->work.push_back(cpu - m->lastCpu);
    m->interval.push_back(std::chrono::duration<double, std::milli>(now - m->last).count());
  }
  m->lastCpu = cpu;
  m->last = now;
}

// Every view that is shown is redrawn at every frame, whatever moved.
gboolean RedrawAll(GtkWidget*, GdkFrameClock*, gpointer) {
  MainWindow& w = TheWindow();
  for (GtkWidget* v : {w.view, GTK_WIDGET(w.patternView), GTK_WIDGET(w.voiceScopes)})
    if (v && gtk_widget_get_mapped(v)) gtk_widget_queue_draw(v);
  return G_SOURCE_CONTINUE;
}

void RunFor(double millis) {
  auto start = Clock::now();
  while (Millis(start) < millis) g_main_context_iteration(nullptr, TRUE);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double Worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
// The frames whose work passed the 4 ms aim: one in hundreds is the machine's
// doing (a page fault, another process); a view's own cost shows in many.
size_t Over(const std::vector<double>& v, double millis) { return std::count_if(v.begin(), v.end(), [&](double x) { return x > millis; }); }

void Measure(const char* what, double seconds) {
  FrameMeter meter;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
  gulong before = g_signal_connect(clock, "before-paint", G_CALLBACK(OnBeforePaint), &meter);
  gulong after = g_signal_connect(clock, "after-paint", G_CALLBACK(OnAfterPaint), &meter);
  RunFor(seconds * 1000);
  g_signal_handler_disconnect(clock, before);
  g_signal_handler_disconnect(clock, after);
  std::printf("%-14s %zu frames in %.0f s (%.1f a second; interval median %.1f ms, worst %.1f ms);\n"
              "               main thread's work a frame: median %.2f ms, worst %.2f ms, %zu over 4 ms;\n"
              "               of it painting (drawing and rendering): median %.2f ms, worst %.2f ms\n",
              what, meter.work.size(), seconds, meter.work.size() / seconds, Median(meter.interval),
              Worst(meter.interval), Median(meter.work), Worst(meter.work), Over(meter.work, 4.0), Median(meter.paint), Worst(meter.paint));
}

void SetView(const char* action, bool on) {
  g_action_group_change_action_state(G_ACTION_GROUP(window), action, g_variant_new_boolean(on));
}

// The window as it is drawn, saved as a PNG.
bool SavePicture(const char* path) {
  GtkWidget* w = GTK_WIDGET(window);
  GdkPaintable* paintable = gtk_widget_paintable_new(w);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, snapshot, gtk_widget_get_width(w), gtk_widget_get_height(w));
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  bool saved = false;
  if (node) {
    GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(w)), node, nullptr);
    saved = gdk_texture_save_to_png(texture, path);
    g_object_unref(texture);
    gsk_render_node_unref(node);
  }
  g_object_unref(paintable);
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  UseDeviceOutput();  // as the program does: the song plays on the (dummy) device
  double seconds = 5;
  const char* png = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--png") && i + 1 < argc) png = argv[++i];
    else seconds = std::max(std::atof(argv[i]), 1.0);
  }
  std::string dir = kwtest::MakeSessionFolder("kwplay-bench-XXXXXX");
  setenv("GSETTINGS_BACKEND", "memory", 0);
  setenv("GTK_A11Y", "none", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  PreferCairoDrawing();
  if (!gtk_init_check()) {
    std::puts("no display");
    return 77;
  }
  GtkApplication* app = kwtest::DesktopApplication(KW_UI_PATH);
  g_application_activate(G_APPLICATION(app));
  while (!gtk_widget_get_mapped(GTK_WIDGET(window))) g_main_context_iteration(nullptr, TRUE);
  auto env = [](const char* name) { return g_getenv(name) ? g_getenv(name) : "(unset)"; };
  std::printf("drawing:       GSK_RENDERER=%s\n", env("GSK_RENDERER"));

  std::string song = dir + "/neon_drift.kwm";
  std::filesystem::copy_file(std::string(KW_MODULES_DIR) + "/neon_drift.kwm", song);
  if (!TheSong().Transition(TransportCommand::kPlay, song.c_str())) {
    std::printf("cannot play: %s\n", TheSong().Reason().c_str());
    return 1;
  }
  guint redraw = gtk_widget_add_tick_callback(GTK_WIDGET(window), RedrawAll, nullptr, nullptr);
  RunFor(500);
  Measure("views hidden:", seconds);
  SetView("show-pattern", true);
  RunFor(500);
  Measure("pattern only:", seconds);
  SetView("show-pattern", false);
  SetView("show-scopes", true);
  RunFor(500);
  Measure("scopes only:", seconds);
  SetView("show-pattern", true);
  RunFor(500);
  std::printf("window:        %d x %d, pattern view %d x %d, scopes %d x %d\n", gtk_widget_get_width(GTK_WIDGET(window)),
              gtk_widget_get_height(GTK_WIDGET(window)), gtk_widget_get_width(GTK_WIDGET(TheWindow().patternView)),
              gtk_widget_get_height(GTK_WIDGET(TheWindow().patternView)),
              gtk_widget_get_width(GTK_WIDGET(TheWindow().voiceScopes)),
              gtk_widget_get_height(GTK_WIDGET(TheWindow().voiceScopes)));
  Measure("views shown:", seconds);
  std::printf("memory:        %ld KiB resident with both views shown and a song playing (%s)\n", ResidentKiB(),
              playing ? "playing" : "not playing");
  gtk_widget_remove_tick_callback(GTK_WIDGET(window), redraw);
  int status = 0;
  if (png) {
    SetMute(TheWindow().voiceMeters, 3, true);
    RunFor(1500);
    if (SavePicture(png)) {
      std::printf("picture:       %s\n", png);
    } else {
      std::printf("picture:       cannot save %s\n", png);
      status = 1;
    }
  }
  std::fflush(stdout);
  ShutDown();
  g_object_unref(app);
  std::filesystem::remove_all(dir);
  return status;
}
