// Playing through the list in the real window: the next song at the end of a
// pass (or of N passes), shuffle and repeat, exact seeking by the slider and
// the keys, pause, the voice meters and mute toggles, the details window and
// the export with its progress and Cancel.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>

#include "kwplay/module.h"
#include "kwplay/player.h"
#include "kwplay/song_length.h"
#include "kwplay/song_stream.h"
#include "player_fixture.h"
#include "transport.h"

namespace {

using kwtest::PlayerWindow;
using kwtest::Pump;
using kwtest::TinySong;
using kwtest::WaitFor;

std::vector<unsigned char> DemoSong(const char* name) {
  auto bytes = kwtest::ReadBytes(std::string(KW_MODULES_DIR) + "/" + name);
  return {bytes.begin(), bytes.end()};
}

// The uninterrupted stream of a song from frame `from`, with voices muted by mask from there on.
std::vector<signed char> Reference(std::vector<unsigned char> image, long long from, long frames, unsigned mask = 0) {
  SongRenderer renderer(image.data(), image.size());
  EXPECT_EQ(renderer.Start(), 0);
  renderer.Seek(from);
  renderer.GetPlayer().SetMuteMask(mask);
  std::vector<signed char> out(2 * static_cast<size_t>(frames));
  renderer.Render(out.data(), frames);
  return out;
}

class Playback : public PlayerWindow {
 protected:
  // Plays up to the end of the playing song's passes, then lets the window look.
  void PlayToTheEnd() {
    long long ticks = songLengthTicks * passesPerSong;
    ASSERT_GT(ticks, 0);
    long long done = theplayer->GetSongPosition().ticks;
    Pull(static_cast<long>((ticks + 1 - done) * kBlockFrames));
    FollowSong(nullptr);
    Pump();
  }

  void ThreeSongs() {
    for (const char* n : {"a", "b", "c"}) WriteFile(std::string("list/") + n + ".kwm", TinySong(n));
    AddPaths({dir + "/list"});
    ASSERT_TRUE(Measured());
  }
};

TEST_F(Playback, NextSongAtTheEndOfAPass) {
  ThreeSongs();
  ASSERT_TRUE(PlayEntry(0));
  EXPECT_EQ(songLengthTicks, GetEntryDetails(Entry(0)).ticks);
  // Just before the end nothing changes.
  Pull(static_cast<long>((songLengthTicks - 1) * kBlockFrames));
  FollowSong(nullptr);
  EXPECT_EQ(Status(), "Playing: a");
  PlayToTheEnd();
  EXPECT_EQ(Status(), "Playing: b");
  EXPECT_EQ(playingEntry, Entry(1));

  // Two passes each.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(gtk_builder_get_object(nibRef, "Passes")), 2);
  Pull(static_cast<long>((songLengthTicks + 1) * kBlockFrames));
  FollowSong(nullptr);
  EXPECT_EQ(Status(), "Playing: b") << "one pass of two";
  PlayToTheEnd();
  EXPECT_EQ(Status(), "Playing: c");

  // The end of the list stops; with repeat it starts again at the top.
  PlayToTheEnd();
  EXPECT_EQ(Status(), "Stopped");
  EXPECT_FALSE(playing);
  ASSERT_TRUE(PlayEntry(2));
  Action("repeat");
  EXPECT_TRUE(repeatOn);
  PlayToTheEnd();
  EXPECT_EQ(Status(), "Playing: a");

  // A file played through Open (not from the list) plays on as before.
  Action("Play");
  Action("Play");
  ASSERT_TRUE(playing);
  std::string other = WriteFile("other.kwm", TinySong("Other"));
  GFile* file = g_file_new_for_path(other.c_str());
  OpenTheFile(file);
  g_object_unref(file);
  Action("Play");
  ASSERT_EQ(Status(), "Playing: Other");
  ASSERT_TRUE(WaitFor([] { return songLengthTicks > 0; }));
  PlayToTheEnd();
  EXPECT_EQ(Status(), "Playing: Other");
}

// A song that cannot be played any more is passed over; the list plays on.
TEST_F(Playback, UnplayableEntriesArePassedOver) {
  ThreeSongs();
  std::filesystem::remove(dir + "/list/b.kwm");
  ASSERT_TRUE(PlayEntry(0));
  PlayToTheEnd();
  EXPECT_EQ(Status(), "Playing: c");
  EXPECT_EQ(Message(), "b.kwm: Error loading module");
  // Activated while a song plays, a bad entry leaves the music playing.
  Player* player = theplayer;
  EXPECT_FALSE(PlayEntry(1));
  EXPECT_EQ(theplayer, player);
  EXPECT_EQ(Status(), "Playing: c");
}

TEST_F(Playback, ShuffleAndRepeat) {
  for (int i = 0; i < 7; ++i) WriteFile("s/" + std::to_string(i) + ".kwm", TinySong("song " + std::to_string(i)));
  AddPaths({dir + "/s"});
  ASSERT_TRUE(Measured());
  Action("shuffle");
  ASSERT_TRUE(shuffleOn);
  // Without repeat, one round plays every song once, then stops.
  TransportPlay();
  std::multiset<KwEntry*> played{playingEntry};
  std::vector<KwEntry*> order{playingEntry};
  while (true) {
    PlayToTheEnd();
    if (!playing) break;
    played.insert(playingEntry);
    order.push_back(playingEntry);
  }
  EXPECT_EQ(played.size(), 7u);
  EXPECT_EQ(std::set<KwEntry*>(played.begin(), played.end()).size(), 7u) << "each song once";
  // Previous walks the same order back.
  ASSERT_TRUE(PlayEntry(static_cast<unsigned>(EntryPosition(order[3]))));
  Action("previous");
  EXPECT_EQ(playingEntry, order[2]);
  // With repeat, the rounds go on.
  Action("repeat");
  for (int i = 0; i < 20; ++i) {
    PlayToTheEnd();
    ASSERT_TRUE(playing) << "round " << i;
  }
  // Shuffle off: the list order again.
  Action("shuffle");
  int at = EntryPosition(playingEntry);
  Action("next");
  EXPECT_EQ(EntryPosition(playingEntry), (at + 1) % 7);
}

// The slider, Left and Right move the song exactly: what plays after each
// move is what an uninterrupted play gives from there.
TEST_F(Playback, SeekBySliderAndKeys) {
  std::string path = WriteFile("neon.kwm", [] {
    auto s = DemoSong("neon_drift.kwm");
    return std::vector<uint8_t>(s.begin(), s.end());
  }());
  std::vector<unsigned char> image = DemoSong("neon_drift.kwm");
  AddPaths({path});
  ASSERT_TRUE(Measured());
  ASSERT_TRUE(PlayEntry(0));
  Pull(3 * kFramesPerSecond + 123);
  const long kSpan = 3000;
  auto* seek = GTK_RANGE(gtk_builder_get_object(nibRef, "Seek"));
  FollowSong(nullptr);
  ASSERT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(seek)));
  EXPECT_DOUBLE_EQ(gtk_range_get_value(seek), static_cast<double>(PlaybackFrame(*theplayer)) / kFramesPerSecond);

  // The user drags the slider to 20.5 s.
  gboolean stop = FALSE;
  g_signal_emit_by_name(seek, "change-value", GTK_SCROLL_JUMP, 20.5, &stop);
  long long target = static_cast<long long>(20.5 * kFramesPerSecond);
  EXPECT_EQ(StreamFrame(*theplayer, bufptr), target);
  EXPECT_EQ(Pull(kSpan), Reference(image, target, kSpan));
  EXPECT_EQ(Label("Elapsed"), "0:20");

  struct Key {
    const char* action;
    const char* accel;
    int seconds;
  } keys[] = {{"seek-back", "Left", -10}, {"seek-forward", "Right", 10}, {"seek-back", "Left", -10}};
  for (const Key& k : keys) {
    SCOPED_TRACE(k.action);
    char** accels = gtk_application_get_accels_for_action(app, (std::string("win.") + k.action).c_str());
    EXPECT_STREQ(accels[0], k.accel);
    g_strfreev(accels);
    long long expected = PlaybackFrame(*theplayer) + k.seconds * kFramesPerSecond;
    Action(k.action);
    EXPECT_EQ(StreamFrame(*theplayer, bufptr), expected);
    EXPECT_EQ(Pull(kSpan), Reference(image, expected, kSpan));
  }

  // Space pauses; a seek while paused keeps the pause.
  char** accels = gtk_application_get_accels_for_action(app, "win.pause");
  EXPECT_STREQ(accels[0], "space");
  g_strfreev(accels);
  Action("pause");
  EXPECT_TRUE(paused);
  g_signal_emit_by_name(seek, "change-value", GTK_SCROLL_JUMP, 30.0, &stop);
  EXPECT_TRUE(paused);
  EXPECT_EQ(StreamFrame(*theplayer, bufptr), 30LL * kFramesPerSecond);
  Action("pause");
  EXPECT_FALSE(paused);
  EXPECT_EQ(Pull(kSpan), Reference(image, 30LL * kFramesPerSecond, kSpan));
  // Before the start is the start.
  TransportSeekBy(-100);
  EXPECT_EQ(StreamFrame(*theplayer, bufptr), 0);
}

// A toggle mutes its voice as kwplay --mute does: the stream after it is the
// uninterrupted one with that voice muted; the meters follow the levels.
TEST_F(Playback, MuteTogglesAndMeters) {
  auto song = kwtest::FourVoiceSong("Four voices");
  std::vector<unsigned char> image(song.begin(), song.end());
  AddPaths({WriteFile("four.kwm", song), WriteFile("again.kwm", song)});
  ASSERT_TRUE(Measured());
  ASSERT_TRUE(PlayEntry(0));
  Pull(kFramesPerSecond);
  FollowSong(nullptr);
  for (int v = 0; v < 4; ++v) EXPECT_EQ(MeterValue(v), theplayer->GetVoiceLevel(v)) << "voice " << v;
  EXPECT_GT(MeterValue(0) + MeterValue(1) + MeterValue(2) + MeterValue(3), 0);

  gtk_toggle_button_set_active(MuteToggle(1), TRUE);
  gtk_toggle_button_set_active(MuteToggle(3), TRUE);
  EXPECT_EQ(theplayer->GetMuteMask(), 0b1010u);
  long long at = StreamFrame(*theplayer, bufptr);
  EXPECT_EQ(Pull(4000), Reference(image, at, 4000, 0b1010u));
  FollowSong(nullptr);
  EXPECT_EQ(MeterValue(1), 0);
  EXPECT_EQ(MeterValue(3), 0);

  // The next song keeps the voices muted; a toggle turned off again lets its voice back.
  ASSERT_TRUE(PlayEntry(1));
  EXPECT_EQ(theplayer->GetMuteMask(), 0b1010u);
  gtk_toggle_button_set_active(MuteToggle(1), FALSE);
  EXPECT_EQ(theplayer->GetMuteMask(), 0b1000u);
  at = StreamFrame(*theplayer, bufptr);
  EXPECT_EQ(Pull(4000), Reference(image, at, 4000, 0b1000u));
}

// The details window shows what kwplay --info prints for the file.
TEST_F(Playback, SongDetailsAsTheConsoleShowsThem) {
  std::string path = WriteFile("pixel.kwm", [] {
    auto s = DemoSong("pixel_garden.kwm");
    return std::vector<uint8_t>(s.begin(), s.end());
  }());
  std::string command = std::string(KW_CONSOLE) + " --info '" + path + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string console;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) console.append(buffer, n);
  ASSERT_NE(console.find("Instruments:"), std::string::npos);

  AddPaths({path});
  ASSERT_TRUE(Measured());
  ASSERT_TRUE(PlayEntry(0));
  unsigned before = g_list_model_get_n_items(gtk_window_get_toplevels());
  Action("details");
  ASSERT_EQ(g_list_model_get_n_items(gtk_window_get_toplevels()), before + 1);
  GtkWidget* label = nullptr;
  GListModel* toplevels = gtk_window_get_toplevels();
  for (unsigned i = 0; i < g_list_model_get_n_items(toplevels) && !label; ++i) {
    auto* w = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
    if (std::string(gtk_window_get_title(w) ? gtk_window_get_title(w) : "") == "Song Details") {
      GtkWidget* scroller = gtk_window_get_child(w);
      label = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scroller));
      if (GTK_IS_VIEWPORT(label)) label = gtk_viewport_get_child(GTK_VIEWPORT(label));
    }
    g_object_unref(w);
  }
  ASSERT_TRUE(GTK_IS_LABEL(label));
  EXPECT_EQ(gtk_label_get_text(GTK_LABEL(label)), console);
}

// A module cut short in its sound data is listed with the whole song's length
// and plays as kwplay plays it: the missing bytes silent, kwplay's warning in
// the message line. A whole song's start takes the warning away.
TEST_F(Playback, ACutModulePlaysWithTheWarning) {
  const std::vector<uint8_t> whole = TinySong("Cut short");
  std::vector<unsigned char> padded(whole.begin(), whole.end());
  std::fill(padded.end() - 40, padded.end(), 0);
  WriteFile("list/a.kwm", {whole.begin(), whole.end() - 40});
  WriteFile("list/b.kwm", TinySong("Whole"));
  AddPaths({dir + "/list"});
  ASSERT_TRUE(Measured());
  ASSERT_EQ(Files(), (std::vector<std::string>{"a.kwm", "b.kwm"}));
  EXPECT_EQ(GetEntryDetails(Entry(0)).ticks, GetEntryDetails(Entry(1)).ticks);

  ASSERT_TRUE(PlayEntry(0));
  EXPECT_EQ(Status(), "Playing: Cut short");
  EXPECT_EQ(Message(), "a.kwm is truncated, 40 bytes missing: played as silence");
  long long at = StreamFrame(*theplayer, bufptr);
  EXPECT_EQ(Pull(4000), Reference(padded, at, 4000));

  ASSERT_TRUE(PlayEntry(1));
  EXPECT_EQ(Message(), "");
}

class Export : public Playback {
 protected:
  GtkWidget* CancelButton() {
    std::vector<GtkWidget*> found;
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
      if (GTK_IS_BUTTON(w) && std::string(gtk_widget_get_name(w)) == "ExportCancel") found.push_back(w);
      for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) walk(c);
    };
    if (exportWindow) walk(GTK_WIDGET(exportWindow));
    return found.empty() ? nullptr : found[0];
  }
};

// One pass to WAV and FLAC; the WAV holds exactly the uninterrupted stream.
TEST_F(Export, WritesOnePassWithProgress) {
  auto song = kwtest::FourVoiceSong("Export me");
  std::vector<unsigned char> image(song.begin(), song.end());
  AddPaths({WriteFile("export.kwm", song)});
  ASSERT_TRUE(Measured());
  ASSERT_TRUE(PlayEntry(0));
  long long frames = songLengthTicks * kBlockFrames;
  for (const char* name : {"out.wav", "out.flac"}) {
    SCOPED_TRACE(name);
    std::string out = dir + "/" + name;
    ASSERT_TRUE(StartExport(out, 0));
    EXPECT_NE(exportWindow, nullptr);
    EXPECT_NE(CancelButton(), nullptr);
    ASSERT_TRUE(WaitFor([] { return !ExportRunning(); }));
    EXPECT_EQ(Message(), "Exported to " + out);
    EXPECT_EQ(exportWindow, nullptr);
    ASSERT_TRUE(std::filesystem::exists(out));
  }
  // 8-bit WAV: a 44-byte header, then the stream's bytes with the sign bit flipped.
  auto wav = kwtest::ReadBytes(dir + "/out.wav");
  ASSERT_EQ(wav.size(), 44 + 2 * static_cast<size_t>(frames));
  auto reference = Reference(image, 0, static_cast<long>(frames));
  size_t differ = 0;
  for (size_t i = 0; i < reference.size(); ++i) differ += static_cast<uint8_t>(reference[i] ^ 0x80) != wav[44 + i];
  EXPECT_EQ(differ, 0u);
  EXPECT_TRUE(playing) << "the song plays on during the export";
}

// Cancel (the button, or closing the progress window) and failures leave no file.
TEST_F(Export, CancelAndFailureLeaveNoFile) {
  AddPaths({WriteFile("long.kwm", kwtest::FourVoiceSong("Long"))});
  ASSERT_TRUE(Measured());
  ASSERT_TRUE(PlayEntry(0));
  for (bool byClose : {false, true}) {
    SCOPED_TRACE(byClose ? "closed" : "Cancel");
    std::string out = dir + "/long.flac";
    ASSERT_TRUE(StartExport(out, 3600));  // an hour: far longer than the test waits
    auto* bar = GTK_PROGRESS_BAR(gtk_widget_get_first_child(gtk_window_get_child(exportWindow)));
    // The window stays responsive: the progress moves while the main loop runs.
    ASSERT_TRUE(WaitFor([bar] { return gtk_progress_bar_get_fraction(bar) > 0; }));
    EXPECT_TRUE(ExportRunning());
    EXPECT_FALSE(StartExport(dir + "/second.wav", 0));
    EXPECT_EQ(Message(), "An export is already running");
    if (byClose) gtk_window_close(exportWindow);
    else g_signal_emit_by_name(CancelButton(), "clicked");
    ASSERT_TRUE(WaitFor([] { return !ExportRunning(); }));
    EXPECT_EQ(Message(), "Export cancelled");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  struct Case {
    std::string path;
    const char* message;
  } failures[] = {
      {dir + "/no/such/folder/x.wav", "Export failed: "},
      {dir + "/x.mp3", "Export writes .wav or .flac files"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.path);
    if (StartExport(c.path, 0)) {
      ASSERT_TRUE(WaitFor([] { return !ExportRunning(); }));
    }
    EXPECT_EQ(Message().substr(0, std::string(c.message).size()), c.message);
    EXPECT_FALSE(std::filesystem::exists(c.path));
  }
  // A file gone since it was chosen.
  std::filesystem::remove(dir + "/long.kwm");
  EXPECT_FALSE(StartExport(dir + "/gone.wav", 0));
  EXPECT_FALSE(std::filesystem::exists(dir + "/gone.wav"));
}

TEST_F(Playback, ShortcutsWindow) {
  char** accels = gtk_application_get_accels_for_action(app, "win.show-help-overlay");
  EXPECT_STREQ(accels[0], "<Control>question");
  g_strfreev(accels);
  Action("show-help-overlay");
  GtkShortcutsWindow* shown = gtk_application_window_get_help_overlay(GTK_APPLICATION_WINDOW(window));
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(shown)));
}

}  // namespace
