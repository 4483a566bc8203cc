// SPDX-License-Identifier: MIT
// The desktop player's window logic in-process under a display: start-up from
// the interface file, the commands Play, Open and About, and the way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
#include "player_fixture.h"

// GTK's one-time allocations are not ours: when built with LeakSanitizer, read
// the suppressions beside this file.
extern "C" const char* __lsan_default_options() { return "suppressions=" KW_LSAN_SUPPRESSIONS; }

namespace {

using kwtest::Pump;
using kwtest::WaitFor;

std::vector<uint8_t> SongImage(const std::string& name) {
  std::vector<int8_t> square(64);
  for (size_t i = 0; i < square.size(); ++i) square[i] = i < 32 ? 100 : -100;
  kwtest::ModuleBuilder b;
  b.Name(name).AddStep(1, 1, 1, 1).SetSampled(1, {"square", square, 0, 32, 64});
  b.SetCell(1, 0, {13, 1, 0, 0});
  return b.Build();
}

// The window as the program has it: its output is the device (SDL's dummy driver).
class DesktopWindow : public kwtest::PlayerWindow {
 protected:
  DesktopWindow() { pulledOutput = false; }

  void TearDown() override {
    if (!app) return;
    // A test that quit the window itself has nothing left to quit.
    if (shutDown) kwtest::CloseAllWindows();
    else Stop();
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }

  // What choosing a file in the Open dialog does.
  void Choose(const std::string& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    OpenTheFile(file);
    g_object_unref(file);
  }

  void Command(const char* name) {
    g_action_group_activate_action(G_ACTION_GROUP(window), name, nullptr);
    Pump();
  }

  // The button sends Play, as a click on it would.
  void PressButton() {
    g_signal_emit_by_name(gtk_builder_get_object(nibRef, "ZMQV-128"), "clicked");
    Pump();
  }

  void CancelOpenDialog() {
    ASSERT_NE(gEventProc, nullptr);
    g_signal_emit_by_name(gEventProc, "response", GTK_RESPONSE_CANCEL);
    Pump();
  }

  std::string Button() { return gtk_button_get_label(GTK_BUTTON(gtk_builder_get_object(nibRef, "ZMQV-128"))); }
  std::string Status() { return gtk_label_get_text(GTK_LABEL(gtk_builder_get_object(nibRef, "ZMQV-130"))); }

  // Stopped or failed: no player, no module, no play buffer.
  void ExpectSilent() {
    EXPECT_FALSE(playing);
    EXPECT_EQ(theplayer, nullptr);
    EXPECT_EQ(themodule, nullptr);
    EXPECT_EQ(playbuffer, nullptr);
    EXPECT_EQ(Button(), "Start Play");
  }

  bool shutDown = false;
};

TEST_F(DesktopWindow, PlayAndOpenFollowTheStateTable) {
  std::string song = WriteFile("song.kwm", SongImage("First song"));
  std::string junk = WriteFile("junk.txt", std::vector<uint8_t>(600, 'x'));

  // Play before any file was chosen asks for one; cancelled, nothing changes.
  std::string start = Status();
  PressButton();
  ASSERT_NE(gEventProc, nullptr);
  CancelOpenDialog();
  EXPECT_EQ(Status(), start);
  ExpectSilent();

  Choose(junk);
  EXPECT_EQ(Status(), junk);
  PressButton();
  EXPECT_EQ(Status(), "Not a recognized module format");
  ExpectSilent();

  Choose(song);
  EXPECT_EQ(Status(), song);
  PressButton();
  EXPECT_EQ(Status(), "Playing: First song");
  EXPECT_EQ(Button(), "Stop Play");
  EXPECT_TRUE(playing);
  EXPECT_NE(theplayer, nullptr);
  EXPECT_NE(playbuffer, nullptr);

  PressButton();
  EXPECT_EQ(Status(), "Stopped");
  ExpectSilent();

  // Every start reads the file again.
  WriteFile("song.kwm", SongImage("Second song"));
  PressButton();
  EXPECT_EQ(Status(), "Playing: Second song");
  EXPECT_EQ(Button(), "Stop Play");

  // Open while playing leaves the music playing; a cancelled dialog changes nothing.
  Player* player = theplayer;
  Command("open");
  ASSERT_NE(gEventProc, nullptr);
  EXPECT_TRUE(gtk_native_dialog_get_visible(GTK_NATIVE_DIALOG(gEventProc)));
  EXPECT_EQ(theplayer, player);
  CancelOpenDialog();
  EXPECT_EQ(gEventProc, nullptr);
  EXPECT_EQ(Status(), "Playing: Second song");
  EXPECT_EQ(Button(), "Stop Play");
  EXPECT_TRUE(playing);
  EXPECT_EQ(theplayer, player);
  EXPECT_NE(playbuffer, nullptr);

  // Stopped, the file chosen last is still the one Play starts.
  PressButton();
  PressButton();
  EXPECT_EQ(Status(), "Playing: Second song");
}

// Choosing a file while one plays: a module stops the music and is taken (Play
// then starts it); a file that cannot be read or is no module leaves the music
// playing and the file last chosen as it was, and the status line says why.
TEST_F(DesktopWindow, ChoosingWhilePlaying) {
  std::string song = WriteFile("song.kwm", SongImage("Playing song"));
  std::string other = WriteFile("other.kwm", SongImage("Other song"));
  auto image = SongImage("Cut");
  struct Case {
    const char* what;
    std::string path;
    const char* status;
  } refused[] = {
      {"not a module", WriteFile("text.txt", std::vector<uint8_t>(700, 'a')), "Not a recognized module format"},
      {"truncated module", WriteFile("cut.kwm", {image.begin(), image.begin() + 520}),
       "Module file truncated: at least 120 bytes missing"},
      {"folder", dir, "Error loading module"},
      {"missing file", dir + "/none.kwm", "Error loading module"},
  };
  Choose(song);
  Command("Play");
  ASSERT_TRUE(playing);
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    Player* player = theplayer;
    unsigned char* held = memptr;
    Choose(c.path);
    EXPECT_EQ(Status(), c.status);
    EXPECT_TRUE(playing);
    EXPECT_EQ(Button(), "Stop Play");
    EXPECT_EQ(theplayer, player);
    EXPECT_EQ(memptr, held);
    EXPECT_STREQ(filename, song.c_str());
  }

  Choose(other);
  EXPECT_EQ(Status(), other);
  ExpectSilent();
  EXPECT_NE(memptr, nullptr);
  EXPECT_STREQ(filename, other.c_str());
  Command("Play");
  EXPECT_EQ(Status(), "Playing: Other song");
}

TEST_F(DesktopWindow, ChoosingInTheOpenDialogShowsThePath) {
  std::string song = WriteFile("chosen.kwm", SongImage("Chosen"));
  Command("open");
  ASSERT_NE(gEventProc, nullptr);
  GFile* file = g_file_new_for_path(song.c_str());
  gtk_file_chooser_set_file(GTK_FILE_CHOOSER(gEventProc), file, nullptr);
  g_object_unref(file);
  // The dialog selects the file once it has listed the folder.
  auto selected = [] {
    GFile* chosen = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(gEventProc));
    if (chosen) g_object_unref(chosen);
    return chosen != nullptr;
  };
  ASSERT_TRUE(WaitFor(selected));
  g_signal_emit_by_name(gEventProc, "response", GTK_RESPONSE_ACCEPT);
  Pump();
  EXPECT_EQ(gEventProc, nullptr);
  EXPECT_STREQ(filename, song.c_str());
  EXPECT_EQ(Status(), song);
  EXPECT_EQ(Button(), "Start Play");
}

// Each bad file gives its status text and leaves nothing playing; images that
// could not be read are gone, so nothing is freed twice later (the sanitizer
// build checks that).
TEST_F(DesktopWindow, BadFilesLeaveNothingPlaying) {
  auto song = SongImage("Whole song");
  struct Case {
    const char* what;
    std::string path;
    const char* status;
    bool imageKept;
  } cases[] = {
      {"not a module", WriteFile("text.txt", std::vector<uint8_t>(700, 'a')), "Not a recognized module format", true},
      // Cut short in its sound data it would play (Playback.ACutModulePlaysWithTheWarning).
      {"truncated module", WriteFile("cut.kwm", {song.begin(), song.begin() + 560}),
       "Module file truncated: 80 bytes missing", true},
      {"folder", dir, "Error loading module", false},
      {"missing file", dir + "/none.kwm", "Error loading module", false},
  };
  std::string good = WriteFile("good.kwm", song);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A module played and stopped first, so an old image is held.
    Choose(good);
    Command("Play");
    ASSERT_TRUE(playing);
    Command("Play");
    ASSERT_NE(memptr, nullptr);

    Choose(c.path);
    Command("Play");
    EXPECT_EQ(Status(), c.status);
    ExpectSilent();
    EXPECT_EQ(memptr != nullptr, c.imageKept);
    Command("Play");  // and again
    EXPECT_EQ(Status(), c.status);
    ExpectSilent();
  }
}

TEST_F(DesktopWindow, NoAudioOutput) {
  AudioOutputFinder saved = GetAudioOutputFinder();
  SetAudioOutputFinder([](const char** reason) -> AudioOutput* {
    *reason = "no device here";
    return nullptr;
  });
  Choose(WriteFile("mute.kwm", SongImage("Mute")));
  testing::internal::CaptureStdout();  // the sound player names the failed step
  Command("Play");
  testing::internal::GetCapturedStdout();
  SetAudioOutputFinder(saved);
  EXPECT_EQ(Status(), "Error initializing soundplayer");
  ExpectSilent();
  EXPECT_NE(memptr, nullptr);
}

TEST_F(DesktopWindow, FileThatVanishesBeforePlay) {
  std::string song = WriteFile("gone.kwm", SongImage("Gone"));
  Choose(song);
  Command("Play");
  Command("Play");
  ASSERT_EQ(Status(), "Stopped");
  std::remove(song.c_str());
  Command("Play");
  EXPECT_EQ(Status(), "Error loading module");
  ExpectSilent();
  EXPECT_EQ(memptr, nullptr);
  Command("Play");
  EXPECT_EQ(Status(), "Error loading module");
}

// Play and Open in a fixed jumble, with files good and bad: the button, the
// flag and the player always agree, and nothing crashes or leaks.
TEST_F(DesktopWindow, PlayAndOpenInAnyOrder) {
  std::string paths[] = {WriteFile("a.kwm", SongImage("A")), WriteFile("b.bin", {1, 2, 3}), dir + "/missing"};
  const char* script = "PPOPOCPP1PP2PPOOCP0OPCPP1P0PPOCPOC";
  for (const char* s = script; *s; ++s) {
    SCOPED_TRACE(testing::Message() << "at " << (s - script) << " '" << *s << "'");
    switch (*s) {
      case 'P': Command("Play"); break;
      case 'O': Command("open"); break;
      case 'C': if (gEventProc) CancelOpenDialog(); break;
      default: Choose(paths[*s - '0']); break;
    }
    EXPECT_EQ(playing, theplayer != nullptr);
    EXPECT_EQ(playing, themodule != nullptr);
    EXPECT_EQ(Button(), playing ? "Stop Play" : "Start Play");
  }
}

TEST_F(DesktopWindow, LongestSongNameShowsWhole) {
  const std::string name = "abcdefghijklmnopqrstuvwxyz";  // 26 characters, the most a module holds
  Choose(WriteFile("long.kwm", SongImage(name)));
  Command("Play");
  EXPECT_EQ(Status(), "Playing: " + name);
  auto* status = GTK_LABEL(gtk_builder_get_object(nibRef, "ZMQV-130"));
  ASSERT_TRUE(WaitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(status)); }));
  Pump();
  EXPECT_FALSE(pango_layout_is_ellipsized(gtk_label_get_layout(status)));
}

// The real view as GTK last drew it: redrawn with traces while a module plays,
// the background only after.
TEST_F(DesktopWindow, ViewRedrawsWhilePlaying) {
  auto greenPixels = [] {
    GdkPaintable* paintable = gtk_widget_paintable_new(view);
    int w = gdk_paintable_get_intrinsic_width(paintable), h = gdk_paintable_get_intrinsic_height(paintable);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, w, h);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 1), std::max(h, 1));
    cairo_t* context = cairo_create(surface);
    if (node) gsk_render_node_draw(node, context);
    cairo_destroy(context);
    cairo_surface_flush(surface);
    int green = 0;
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface));
      for (int x = 0; x < w; ++x) green += ((row[x] >> 8) & 0xFF) > 0xC0;
    }
    if (node) gsk_render_node_unref(node);
    cairo_surface_destroy(surface);
    g_object_unref(paintable);
    return green;
  };
  ASSERT_TRUE(WaitFor([] { return gtk_widget_get_width(view) > 0; }));
  EXPECT_EQ(greenPixels(), 0);
  Choose(WriteFile("view.kwm", SongImage("View")));
  Command("Play");
  ASSERT_TRUE(playing);
  // Every tick asks for a redraw; the picture catches up within a few frames.
  EXPECT_TRUE(WaitFor([&] { return greenPixels() > 2 * kDrawnFrames; }));
  // The ticks reach this window's own view state, and the view caught up with them.
  ASSERT_TRUE(TheWindow().scope);
  EXPECT_GT(TheWindow().scope->blocksReady.load(), 0u);
  EXPECT_GT(TheWindow().scope->blocksShown, 0u);
  Command("Play");
  gtk_widget_queue_draw(view);  // the next redraw shows the background only
  EXPECT_EQ(greenPixels(), 0);
}

TEST_F(DesktopWindow, AboutIsBuiltAnewEachTime) {
  auto windows = [] { return g_list_model_get_n_items(gtk_window_get_toplevels()); };
  unsigned before = windows();
  Command("abou");
  Command("abou");
  EXPECT_EQ(windows(), before + 2);
}

TEST_F(DesktopWindow, QuittingWhilePlayingStopsFirst) {
  Choose(WriteFile("quit.kwm", SongImage("Quit")));
  Command("Play");
  ASSERT_TRUE(playing);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ShutDown(), 0);
  shutDown = true;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bye\n");
  EXPECT_EQ(theplayer, nullptr);
  EXPECT_EQ(themodule, nullptr);
  EXPECT_EQ(playbuffer, nullptr);
  EXPECT_EQ(memptr, nullptr);
}

// Each start-up step that finds the interface file wanting prints its text and fails.
TEST_F(DesktopWindow, StartUpFailures) {
  const std::string menu = R"(<menu id="MenuBar"><submenu><attribute name="label">File</attribute></submenu></menu>)";
  auto windowWith = [](const std::string& child) {
    return R"(<object class="GtkApplicationWindow" id="MainWindow"><child>)" + child + "</child></object>";
  };
  struct Case {
    const char* message;
    std::string body;  // inside <interface>; null body: no file at all
    bool exists;
  } cases[] = {
      {"Cannot create NIB reference", "", false},
      {"Cannot create NIB reference", "<object class=\"NoSuchWidget\" id=\"x\"/>", true},
      {"Cannot create set menubar", windowWith(R"(<object class="GtkDrawingArea" id="ZMQV-1"/>)"), true},
      {"Cannot create Window", menu + R"(<object class="GtkDrawingArea" id="ZMQV-1"/>)", true},
      {"Cannot fetch HIView", menu + windowWith(R"(<object class="GtkLabel" id="ZMQV-2"/>)"), true},
      {"Cannot attach GFX event handler", menu + windowWith(R"(<object class="GtkLabel" id="ZMQV-1"/>)"), true},
  };
  ShutDown();
  shutDown = true;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::string path = dir + "/case" + std::to_string(n++) + ".ui";
    if (c.exists) {
      std::string text = "<interface>" + c.body + "</interface>";
      WriteFile(path.substr(dir.size() + 1), {text.begin(), text.end()});
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(StartUp(app, path.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(c.message) + "\n");
    EXPECT_EQ(nibRef, nullptr);
    kwtest::CloseAllWindows();
  }
}

// The program asks for cairo drawing, no GL, before GTK starts; a renderer
// the user chose is left as it is.
TEST(CairoDrawing, PreferredUnlessTheUserChose) {
  struct Case {
    const char* renderer;  // as the user set them; null: unset
    const char* debug;
    const char* wantRenderer;
    const char* wantDebug;
  } cases[] = {
      {nullptr, nullptr, "cairo", "gl-disable"},
      {"ngl", nullptr, "ngl", nullptr},
      {nullptr, "events", "cairo", "events"},
  };
  std::string saved[2];
  const char* names[] = {"GSK_RENDERER", "GDK_DEBUG"};
  bool had[2];
  for (int i = 0; i < 2; ++i)
    if ((had[i] = g_getenv(names[i]) != nullptr)) saved[i] = g_getenv(names[i]);
  auto set = [](const char* name, const char* value) {
    if (value) g_setenv(name, value, TRUE);
    else g_unsetenv(name);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.renderer ? c.renderer : "-") + " " + (c.debug ? c.debug : "-"));
    set("GSK_RENDERER", c.renderer);
    set("GDK_DEBUG", c.debug);
    PreferCairoDrawing();
    EXPECT_STREQ(g_getenv("GSK_RENDERER"), c.wantRenderer);
    EXPECT_STREQ(g_getenv("GDK_DEBUG"), c.wantDebug);
  }
  for (int i = 0; i < 2; ++i) set(names[i], had[i] ? saved[i].c_str() : nullptr);
}

}  // namespace
