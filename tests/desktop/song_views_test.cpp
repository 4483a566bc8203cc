// SPDX-License-Identifier: MIT
// The pattern view and the voice scopes in the real window: shown and hidden
// from the View menu's actions and kept in the settings, the pattern view
// following seeks and scrolling with the ticks, and the scopes showing the
// core's per-voice frames of the block heard, a muted voice dimmed.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kwplay/default_player.h"
#include "kwplay/module.h"
#include "kwplay/pattern_rows.h"
#include "kwplay/player.h"
#include "kwplay/song_stream.h"
#include "kwplay/sound_player.h"
#include "player_fixture.h"
#include "song_views.h"

namespace {

using kwtest::PlayerWindow;
using kwtest::Pump;

class SongViewsTest : public PlayerWindow {
 protected:
  SongViews& Views() { return *TheWindow().views; }

  void Play(const char* name = "four.kwm") {
    std::string path = WriteFile(name, kwtest::FourVoiceSong("Four voices"));
    ASSERT_TRUE(TheSong().Transition(TransportCommand::kPlay, path.c_str()));
  }

  bool State(const char* action) {
    GVariant* state = g_action_group_get_action_state(G_ACTION_GROUP(window), action);
    bool on = state && g_variant_get_boolean(state);
    if (state) g_variant_unref(state);
    return on;
  }
  bool Visible(GtkDrawingArea* area) { return area && gtk_widget_get_visible(GTK_WIDGET(area)); }
  bool ScopesOn() { return theplayer && theplayer->GetSoundPlayer()->VoiceScopesOn(); }

  // Each view as the window, the action and the song have it.
  void ExpectShown(bool pattern, bool scopes) {
    MainWindow& w = TheWindow();
    EXPECT_EQ(Visible(w.patternView), pattern);
    EXPECT_EQ(Visible(w.voiceScopes), scopes);
    EXPECT_EQ(gtk_widget_get_visible(w.songViews), pattern || scopes);
    EXPECT_EQ(State("show-pattern"), pattern);
    EXPECT_EQ(State("show-scopes"), scopes);
    if (theplayer) {
      EXPECT_EQ(ScopesOn(), scopes) << "the song keeps its voices' streams only for shown scopes";
    }
  }
};

// Pixels of a cairo image surface, drawn by one of the views.
class Picture {
 public:
  Picture(int width, int height) : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)) {
    context = cairo_create(surface);
  }
  ~Picture() {
    cairo_destroy(context);
    cairo_surface_destroy(surface);
  }
  cairo_t* Context() { return context; }
  uint32_t At(int x, int y) {
    cairo_surface_flush(surface);
    const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(row)[x];
  }

 private:
  cairo_surface_t* surface;
  cairo_t* context;
};

TEST_F(SongViewsTest, ShownAndHiddenFromTheViewMenuAndKeptInTheSettings) {
  // A fresh session shows neither, and its song keeps no voice streams.
  Play();
  ExpectShown(false, false);

  struct Step {
    const char* action;
    bool on;
    bool pattern, scopes;  // shown after it
  } steps[] = {
      {"show-scopes", true, false, true},
      {"show-pattern", true, true, true},
      {"show-scopes", false, true, false},
      {"show-scopes", true, true, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.action) + (s.on ? " on" : " off"));
    Action(s.action);  // activating a toggle flips it
    ExpectShown(s.pattern, s.scopes);
    ViewSettings saved = LoadViewSettings();
    EXPECT_EQ(saved.pattern, s.pattern);
    EXPECT_EQ(saved.scopes, s.scopes);
  }

  // The next song keeps its voices' streams as the first did; the next
  // session shows what this one showed.
  Play("again.kwm");
  ExpectShown(true, true);
  Stop();
  Start();
  ExpectShown(true, true);
  Play();
  ExpectShown(true, true);
  Action("show-pattern");
  Action("show-scopes");
  ExpectShown(false, false);
}

// Settings as the file has them: what reads is taken, anything else keeps the
// default, and a damaged file is said in the message line.
TEST_F(SongViewsTest, SettingsFileIsReadWithCare) {
  struct Case {
    const char* text;
    bool pattern, scopes, problem;
  } cases[] = {
      {"[views]\npattern=true\nscopes=false\n", true, false, false},
      {"[views]\nscopes=true\n", false, true, false},
      {"[views]\npattern=perhaps\nscopes=true\n", false, true, true},
      {"# nothing here\n", false, false, false},
      {"pattern=true\n", false, false, true},  // outside any group
      {"[views\x01\xff]\n", false, false, true},
  };
  gchar* folder = g_path_get_dirname(ViewSettingsPath().c_str());
  ASSERT_EQ(g_mkdir_with_parents(folder, 0700), 0);
  g_free(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(g_file_set_contents(ViewSettingsPath().c_str(), c.text, -1, nullptr));
    std::string problem;
    ViewSettings read = LoadViewSettings(&problem);
    EXPECT_EQ(read.pattern, c.pattern);
    EXPECT_EQ(read.scopes, c.scopes);
    EXPECT_EQ(!problem.empty(), c.problem) << problem;
  }
  // A folder where the file should be, read at start-up.
  g_remove(ViewSettingsPath().c_str());
  ASSERT_EQ(g_mkdir(ViewSettingsPath().c_str(), 0700), 0);
  Stop();
  Start();
  ExpectShown(false, false);
  EXPECT_EQ(Message(), "The view settings were not read: not a settings file");
  Action("show-pattern");
  EXPECT_EQ(Message().rfind("The view settings were not saved: ", 0), 0u) << Message();
  ExpectShown(true, false);
}

// After every seek the pattern view shows the step and row the engine says
// are heard, that row marked; between rows it scrolls a tick at a time.
TEST_F(SongViewsTest, PatternViewFollowsSeeksAndScrolls) {
  Play();
  Action("show-pattern");
  PatternPanel& pattern = Views().Pattern();
  const int speed = theplayer->GetSongPosition().speed;
  ASSERT_GT(speed, 1);
  // Tick (k + 1) * speed reads the song's k-th row (16 a step), which is heard
  // until the next is read.
  auto reads = [&](int k) { return (k + 1LL) * speed; };
  struct Seek {
    long long ticks;  // run, the last one's block heard
    int step, row;
  } seeks[] = {
      {reads(0), 0, 0},
      {reads(16 + 5) + 1, 1, 5},
      {reads(3) + speed - 1, 0, 3},
      {reads(31), 1, 15},
      {reads(32) + 2, 0, 0},  // the song goes round
  };
  for (const Seek& s : seeks) {
    SCOPED_TRACE(s.ticks);
    // A frame into the tick's block: the seek runs the tick, and its block is heard.
    ASSERT_TRUE(SeekTo((s.ticks - 1) * kBlockFrames + 1));
    SongPosition at = theplayer->GetSongPosition();
    EXPECT_EQ(at.ticks, s.ticks);
    EXPECT_EQ(pattern.Step(), at.heardStep);
    EXPECT_EQ(pattern.Row(), at.heardRow);
    EXPECT_EQ(pattern.Step(), s.step);
    EXPECT_EQ(pattern.Row(), s.row);
    std::string marked = FormatPatternRow(*themodule, s.step, s.row);
    marked[0] = '>';
    EXPECT_EQ(pattern.MarkedRow(), marked);
    EXPECT_DOUBLE_EQ(pattern.Scroll(), 0.0) << "a seek scrolls from the row's top";
  }

  // From a row's first tick on, a tick scrolls 1/speed of a line, and the next row starts at 0.
  ASSERT_TRUE(SeekTo((reads(1) - 1) * kBlockFrames + 1));
  for (int t = 0; t <= speed; ++t) {
    TheSong().Follow();
    EXPECT_EQ(pattern.Row(), 1 + t / speed) << t;
    EXPECT_DOUBLE_EQ(pattern.Scroll(), static_cast<double>(t % speed) / speed) << t;
    Pull(kBlockFrames);
  }

  // Drawn, the heard row sits in the band in the middle, in the heard colour.
  Picture picture(520, 200);
  pattern.Draw(picture.Context(), 520, 200);
  auto green = [&](int y) {
    int count = 0;
    for (int x = 0; x < 520; ++x) {
      uint32_t p = picture.At(x, y);
      count += ((p >> 8) & 0xFF) > 0xC0 && ((p >> 16) & 0xFF) < 0x60;
    }
    return count;
  };
  int bandGreen = 0;
  for (int y = 95; y < 125; ++y) bandGreen += green(y);
  EXPECT_GT(bandGreen, 20);
  for (int y : {40, 60, 160, 190}) EXPECT_EQ(green(y), 0) << y;

  // Stopped, the view shows nothing heard.
  TheSong().Transition(TransportCommand::kStop);
  EXPECT_EQ(pattern.Step(), -1);
  EXPECT_EQ(pattern.MarkedRow(), "");
}

// The scopes show each voice's frames of the block heard exactly as the core
// keeps them; a muted voice still shows what it would sound, dimmed.
TEST_F(SongViewsTest, ScopesShowTheCoresVoiceFramesAndDimMutedVoices) {
  Play();
  Action("show-scopes");
  VoiceScopes& scopes = Views().Scopes();
  SetMute(TheWindow().voiceMeters, 2, true);
  Pull(10 * kBlockFrames + 100);  // the first row is read at the speed's tick
  constexpr int kWidth = 400, kHeight = 200;
  Picture picture(kWidth, kHeight);
  scopes.Draw(picture.Context(), kWidth, kHeight);
  // The bottom right corner of each scope is clear of its label and trace.
  const int cellWidth = (kWidth - 2) / 2, cellHeight = (kHeight - 2) / 2;
  auto corner = [&](int v) { return picture.At((v % 2) * (cellWidth + 2) + cellWidth - 1, (v / 2) * (cellHeight + 2) + cellHeight - 1); };
  const uint32_t heardBackground = corner(0);
  bool anySound = false;
  for (int v = 0; v < 4; ++v) {
    SCOPED_TRACE(v);
    std::vector<signed char> core(2 * kScopeDrawnFrames, 1), shown(scopes.Samples(v), scopes.Samples(v) + core.size());
    ASSERT_EQ(theplayer->GetSoundPlayer()->ReadVoiceScope(v, core.data(), kScopeDrawnFrames,
                                                         kBlockFrames - kScopeDrawnFrames),
              kScopeDrawnFrames);
    EXPECT_EQ(scopes.Frames(v), kScopeDrawnFrames);
    EXPECT_EQ(shown, core);
    for (signed char b : shown) anySound |= b != 0;
    EXPECT_EQ(scopes.Dimmed(v), v == 2);
    if (v == 2) EXPECT_NE(corner(v), heardBackground);
    else EXPECT_EQ(corner(v), heardBackground);
  }
  EXPECT_TRUE(anySound);
  for (int v = 0; v < 4; ++v) {
    std::vector<signed char> own(scopes.Samples(v), scopes.Samples(v) + 2 * kScopeDrawnFrames);
    EXPECT_NE(own, std::vector<signed char>(own.size(), 0)) << "voice " << v << " plays, muted or not";
  }

  // Hidden, the song stops keeping the streams, and nothing is read.
  Action("show-scopes");
  EXPECT_FALSE(ScopesOn());
  scopes.Draw(picture.Context(), kWidth, kHeight);
  for (int v = 0; v < 4; ++v) EXPECT_EQ(scopes.Frames(v), 0);
}

}  // namespace
