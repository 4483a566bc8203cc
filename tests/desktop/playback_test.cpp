// SPDX-License-Identifier: MIT
// Playing through the list in the real window: the next song at the end of a
// pass (or of N passes), shuffle and repeat, exact seeking by the slider and
// the keys, pause, the voice meters and mute toggles, the details window and
// the export with its progress and Cancel.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>

#include "kwplay/default_player.h"
#include "kwplay/module.h"
#include "kwplay/player.h"
#include "kwplay/song_length.h"
#include "kwplay/song_stream.h"
#include "play_queue.h"
#include "player_fixture.h"
#include "song_loudness.h"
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
  EXPECT_EQ(renderer.Start(), StartResult::kPlaying);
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
    long long ticks = TheSong().songLengthTicks * ThePlaylist().passesPerSong;
    ASSERT_GT(ticks, 0);
    long long done = theplayer->GetSongPosition().ticks;
    Pull(static_cast<long>((ticks + 1 - done) * kBlockFrames));
    TheSong().Follow();
    Pump();
  }

  void Toggle(const char* name, bool on) {
    g_action_group_change_action_state(G_ACTION_GROUP(window), name, g_variant_new_boolean(on));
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
  ASSERT_TRUE(PlayEntry(TheWindow().messages, 0));
  EXPECT_EQ(TheSong().songLengthTicks, GetEntryDetails(Entry(0)).ticks);
  // Just before the end nothing changes.
  Pull(static_cast<long>((TheSong().songLengthTicks - 1) * kBlockFrames));
  TheSong().Follow();
  EXPECT_EQ(Status(), "Playing: a");
  PlayToTheEnd();
  EXPECT_EQ(Status(), "Playing: b");
  EXPECT_EQ(ThePlaylist().playingEntry, Entry(1));

  // Two passes each.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(gtk_builder_get_object(nibRef, "Passes")), 2);
  Pull(static_cast<long>((TheSong().songLengthTicks + 1) * kBlockFrames));
  TheSong().Follow();
  EXPECT_EQ(Status(), "Playing: b") << "one pass of two";
  PlayToTheEnd();
  EXPECT_EQ(Status(), "Playing: c");

  // The end of the list stops; with repeat it starts again at the top.
  PlayToTheEnd();
  EXPECT_EQ(Status(), "Stopped");
  EXPECT_FALSE(playing);
  ASSERT_TRUE(PlayEntry(TheWindow().messages, 2));
  Action("repeat");
  EXPECT_TRUE(ThePlaylist().repeatOn);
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
  ASSERT_TRUE(WaitFor([] { return TheSong().songLengthTicks > 0; }));
  PlayToTheEnd();
  EXPECT_EQ(Status(), "Playing: Other");
}

// A song that cannot be played any more is passed over; the list plays on.
TEST_F(Playback, UnplayableEntriesArePassedOver) {
  ThreeSongs();
  std::filesystem::remove(dir + "/list/b.kwm");
  ASSERT_TRUE(PlayEntry(TheWindow().messages, 0));
  PlayToTheEnd();
  EXPECT_EQ(Status(), "Playing: c");
  EXPECT_EQ(Message(), "b.kwm: Error loading module");
  // Activated while a song plays, a bad entry leaves the music playing.
  Player* player = theplayer;
  EXPECT_FALSE(PlayEntry(TheWindow().messages, 1));
  EXPECT_EQ(theplayer, player);
  EXPECT_EQ(Status(), "Playing: c");
}

TEST_F(Playback, ShuffleAndRepeat) {
  for (int i = 0; i < 7; ++i) WriteFile("s/" + std::to_string(i) + ".kwm", TinySong("song " + std::to_string(i)));
  AddPaths({dir + "/s"});
  ASSERT_TRUE(Measured());
  Action("shuffle");
  ASSERT_TRUE(ThePlaylist().shuffleOn);
  // Without repeat, one round plays every song once, then stops.
  TransportPlay(TheWindow().messages);
  std::multiset<KwEntry*> played{ThePlaylist().playingEntry};
  std::vector<KwEntry*> order{ThePlaylist().playingEntry};
  while (true) {
    PlayToTheEnd();
    if (!playing) break;
    played.insert(ThePlaylist().playingEntry);
    order.push_back(ThePlaylist().playingEntry);
  }
  EXPECT_EQ(played.size(), 7u);
  EXPECT_EQ(std::set<KwEntry*>(played.begin(), played.end()).size(), 7u) << "each song once";
  // Previous walks the same order back.
  ASSERT_TRUE(PlayEntry(TheWindow().messages, static_cast<unsigned>(EntryPosition(order[3]))));
  Action("previous");
  EXPECT_EQ(ThePlaylist().playingEntry, order[2]);
  // With repeat, the rounds go on.
  Action("repeat");
  for (int i = 0; i < 20; ++i) {
    PlayToTheEnd();
    ASSERT_TRUE(playing) << "round " << i;
  }
  // Shuffle off: the list order again.
  Action("shuffle");
  int at = EntryPosition(ThePlaylist().playingEntry);
  Action("next");
  EXPECT_EQ(EntryPosition(ThePlaylist().playingEntry), (at + 1) % 7);
}

// Each round plays every song exactly once, whether the songs end or Next
// moves on, however the first song of the round was started.
TEST_F(Playback, ShuffleRoundsPlayEverySongOnce) {
  enum class Start { kNext, kMarked, kChosen };
  for (unsigned songs : {2u, 8u}) {
    TearDownPlaylist();
    std::filesystem::remove(dir + "/config/kwplay/playlist");
    SetUpPlaylist();
    for (unsigned i = 0; i < songs; ++i) WriteFile("r" + std::to_string(songs) + "/" + std::to_string(i) + ".kwm",
                                                   TinySong("song " + std::to_string(i)));
    AddPaths({dir + "/r" + std::to_string(songs)});
    ASSERT_TRUE(Measured());
    for (guint32 seed : {1u, 7u, 42u, 2024u})
      for (bool byNext : {false, true})
        for (Start start : {Start::kNext, Start::kMarked, Start::kChosen}) {
          SCOPED_TRACE(testing::Message() << songs << " songs, seed " << seed << (byNext ? ", Next" : ", ends")
                                          << ", start " << static_cast<int>(start));
          TransportStop();
          Toggle("repeat", false);
          Toggle("shuffle", false);
          // A song that played before shuffle came on stays marked.
          ASSERT_TRUE(PlayEntry(TheWindow().messages, songs - 1));
          TransportStop();
          g_random_set_seed(seed);
          Toggle("shuffle", true);
          ASSERT_TRUE(ThePlaylist().shuffleOn);
          if (start == Start::kNext) TransportNext(TheWindow().messages, 1);
          else if (start == Start::kMarked) TransportPlay(TheWindow().messages);
          else ASSERT_TRUE(PlayEntry(TheWindow().messages, seed % songs));
          ASSERT_TRUE(playing);
          std::vector<KwEntry*> played{ThePlaylist().playingEntry};
          auto advance = [&] {
            if (byNext) TransportNext(TheWindow().messages, 1);
            else PlayToTheEnd();
          };
          // Two rounds without repeat, each started again by Next.
          for (unsigned round = 0; round < 2; ++round) {
            for (unsigned i = 1; i < songs; ++i) {
              advance();
              ASSERT_TRUE(playing) << "song " << i << " of round " << round;
              played.push_back(ThePlaylist().playingEntry);
            }
            advance();
            if (byNext) {
              EXPECT_EQ(Message(), "No next song in the list");
              EXPECT_EQ(ThePlaylist().playingEntry, played.back()) << "the last song plays on";
              TransportStop();
            } else {
              EXPECT_FALSE(playing) << "the round is over";
            }
            if (round == 0) {
              Toggle("repeat", true);
              TransportNext(TheWindow().messages, 1);
              Toggle("repeat", false);
              ASSERT_TRUE(playing);
              played.push_back(ThePlaylist().playingEntry);
            }
          }
          // With repeat, rounds follow each other without a stop.
          Toggle("repeat", true);
          TransportNext(TheWindow().messages, 1);
          played.push_back(ThePlaylist().playingEntry);
          for (unsigned i = 1; i < 3 * songs; ++i) {
            advance();
            ASSERT_TRUE(playing);
            played.push_back(ThePlaylist().playingEntry);
          }
          ASSERT_EQ(played.size(), 5u * songs);
          for (size_t round = 0; round < 5; ++round) {
            std::set<KwEntry*> once(played.begin() + static_cast<long>(round * songs),
                                    played.begin() + static_cast<long>((round + 1) * songs));
            EXPECT_EQ(once.size(), songs) << "round " << round;
          }
        }
  }
}

// What the window shows follows the song and its file: pause, a file that
// changed under its row, Start Play on a restored list, and the message line.
TEST_F(Playback, WindowShowsTheStateAsItIs) {
  ThreeSongs();
  auto icon = [] {
    return std::string(gtk_button_get_icon_name(GTK_BUTTON(gtk_builder_get_object(nibRef, "Pause"))));
  };
  EXPECT_EQ(icon(), "media-playback-start-symbolic");
  ASSERT_TRUE(PlayEntry(TheWindow().messages, 0));
  EXPECT_EQ(icon(), "media-playback-pause-symbolic");
  Action("pause");
  EXPECT_EQ(Status(), "Paused: a");
  EXPECT_EQ(icon(), "media-playback-start-symbolic");
  Action("pause");
  EXPECT_EQ(Status(), "Playing: a");
  EXPECT_EQ(icon(), "media-playback-pause-symbolic");

  // A file that changed is measured again before it plays, and its row follows.
  long long before = GetEntryDetails(Entry(1)).ticks;
  WriteFile("list/b.kwm", TinySong("Changed", kwtest::Version::kV2, 3));  // three ticks a row
  ASSERT_TRUE(PlayEntry(TheWindow().messages, 1));
  EXPECT_EQ(Status(), "Playing: Changed");
  ASSERT_TRUE(Measured());
  EXPECT_EQ(GetEntryDetails(Entry(1)).songName, "Changed");
  EXPECT_EQ(GetEntryDetails(Entry(1)).version, "V.2");
  EXPECT_GT(GetEntryDetails(Entry(1)).ticks, before);
  ASSERT_TRUE(WaitFor([] { return TheSong().songLengthTicks > 0; }));
  EXPECT_EQ(TheSong().songLengthTicks, GetEntryDetails(Entry(1)).ticks) << "the old length is not used";
  // ... and at start, a file changed while the player was closed.
  Stop();
  WriteFile("list/c.kwm", TinySong("Changed too"));
  TheSong().Reset();  // as a program started anew
  Start();
  EXPECT_EQ(GetEntryDetails(Entry(1)).songName, "Changed") << "unchanged files keep their saved details";
  ASSERT_TRUE(Measured());
  EXPECT_EQ(GetEntryDetails(Entry(2)).songName, "Changed too");

  // Start Play on a restored list plays the selected entry, or the first.
  Action("Play");
  EXPECT_EQ(gEventProc, nullptr) << "no file dialog";
  EXPECT_EQ(Status(), "Playing: a");
  Action("Play");
  EXPECT_EQ(Status(), "Stopped");
  TheSong().Reset();  // no file chosen, as on a restored list
  gtk_single_selection_set_selected(GTK_SINGLE_SELECTION(gtk_column_view_get_model(
                                        GTK_COLUMN_VIEW(gtk_builder_get_object(nibRef, "Playlist")))),
                                    2);
  Action("Play");
  EXPECT_EQ(Status(), "Playing: Changed too");

  // The message line clears on the next success, or ten seconds after it was shown.
  ShowMessage(TheWindow().messages, "Only local files can be played");
  Action("previous");
  EXPECT_EQ(Status(), "Playing: Changed");
  EXPECT_EQ(Message(), "") << "a song started";
  ShowMessage(TheWindow().messages, "Only local files can be played");
  GSource* timeout = g_main_context_find_source_by_id(nullptr, MessageTimeout(TheWindow().messages));
  ASSERT_NE(timeout, nullptr);
  gint64 left = g_source_get_ready_time(timeout) - g_get_monotonic_time();
  EXPECT_GT(left, 9 * G_USEC_PER_SEC);
  EXPECT_LE(left, 11 * G_USEC_PER_SEC);
  Pump();
  EXPECT_EQ(Message(), "Only local files can be played");
  g_source_set_ready_time(timeout, 0);  // as if the ten seconds were over
  Pump();
  EXPECT_EQ(Message(), "");
  EXPECT_EQ(MessageTimeout(TheWindow().messages), 0u);
}

// Passes per song 0 is endless play: the song never moves on. The choice is saved.
TEST_F(Playback, EndlessPasses) {
  ThreeSongs();
  auto* passes = GTK_SPIN_BUTTON(gtk_builder_get_object(nibRef, "Passes"));
  gtk_spin_button_set_value(passes, 0);
  EXPECT_EQ(ThePlaylist().passesPerSong, 0);
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(passes)), "Endless");
  ASSERT_TRUE(PlayEntry(TheWindow().messages, 0));
  for (int pass = 0; pass < 4; ++pass) {
    Pull(static_cast<long>((TheSong().songLengthTicks + 1) * kBlockFrames));
    TheSong().Follow();
    Pump();
    EXPECT_EQ(Status(), "Playing: a") << "pass " << pass;
  }
  gtk_spin_button_set_value(passes, 2);
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(passes)), "2");
  gtk_spin_button_set_value(passes, 0);
  Stop();
  Start();
  EXPECT_EQ(ThePlaylist().passesPerSong, 0);
  passes = GTK_SPIN_BUTTON(gtk_builder_get_object(nibRef, "Passes"));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(passes)), "Endless");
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
  ASSERT_TRUE(PlayEntry(TheWindow().messages, 0));
  Pull(3 * kFramesPerSecond + 123);
  const long kSpan = 3000;
  auto* seek = GTK_RANGE(gtk_builder_get_object(nibRef, "Seek"));
  TheSong().Follow();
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
  EXPECT_TRUE(TheSong().Paused());
  g_signal_emit_by_name(seek, "change-value", GTK_SCROLL_JUMP, 30.0, &stop);
  EXPECT_TRUE(TheSong().Paused());
  EXPECT_EQ(StreamFrame(*theplayer, bufptr), 30LL * kFramesPerSecond);
  Action("pause");
  EXPECT_FALSE(TheSong().Paused());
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
  ASSERT_TRUE(PlayEntry(TheWindow().messages, 0));
  Pull(kFramesPerSecond);
  TheSong().Follow();
  for (int v = 0; v < 4; ++v) EXPECT_EQ(MeterValue(TheWindow().voiceMeters, v), theplayer->GetVoiceLevel(v)) << "voice " << v;
  EXPECT_GT(MeterValue(TheWindow().voiceMeters, 0) + MeterValue(TheWindow().voiceMeters, 1) + MeterValue(TheWindow().voiceMeters, 2) + MeterValue(TheWindow().voiceMeters, 3), 0);

  gtk_toggle_button_set_active(MuteToggle(TheWindow().voiceMeters, 1), TRUE);
  gtk_toggle_button_set_active(MuteToggle(TheWindow().voiceMeters, 3), TRUE);
  EXPECT_EQ(theplayer->GetMuteMask(), 0b1010u);
  long long at = StreamFrame(*theplayer, bufptr);
  EXPECT_EQ(Pull(4000), Reference(image, at, 4000, 0b1010u));
  TheSong().Follow();
  EXPECT_EQ(MeterValue(TheWindow().voiceMeters, 1), 0);
  EXPECT_EQ(MeterValue(TheWindow().voiceMeters, 3), 0);

  // The next song keeps the voices muted; a toggle turned off again lets its voice back.
  ASSERT_TRUE(PlayEntry(TheWindow().messages, 1));
  EXPECT_EQ(theplayer->GetMuteMask(), 0b1010u);
  gtk_toggle_button_set_active(MuteToggle(TheWindow().voiceMeters, 1), FALSE);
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
  ASSERT_TRUE(PlayEntry(TheWindow().messages, 0));
  unsigned before = g_list_model_get_n_items(gtk_window_get_toplevels());
  Action("details");
  ASSERT_EQ(g_list_model_get_n_items(gtk_window_get_toplevels()), before + 1);
  GtkWidget* label = nullptr;
  GtkWindow* details = nullptr;
  GtkScrolledWindow* scroller = nullptr;
  GListModel* toplevels = gtk_window_get_toplevels();
  for (unsigned i = 0; i < g_list_model_get_n_items(toplevels) && !label; ++i) {
    auto* w = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
    if (std::string(gtk_window_get_title(w) ? gtk_window_get_title(w) : "") == "Song Details") {
      details = w;
      scroller = GTK_SCROLLED_WINDOW(gtk_window_get_child(w));
      label = gtk_scrolled_window_get_child(scroller);
      if (GTK_IS_VIEWPORT(label)) label = gtk_viewport_get_child(GTK_VIEWPORT(label));
    }
    g_object_unref(w);
  }
  ASSERT_TRUE(GTK_IS_LABEL(label));
  // The console's lines, the song's loudness last: measured in the
  // background, then kept with the entry.
  EXPECT_TRUE(WaitFor([&] { return console == gtk_label_get_text(GTK_LABEL(label)); }))
      << gtk_label_get_text(GTK_LABEL(label)) << "\n---\n" << console;
  Loudness expected;
  auto bytes = kwtest::ReadBytes(path);
  ASSERT_TRUE(MeasureLoudness(bytes.data(), bytes.size(), -1, expected, false));
  ASSERT_NE(GetEntryLoudness(Entry(0)), nullptr);
  EXPECT_EQ(GetEntryLoudness(Entry(0))->integratedLufs, expected.integratedLufs);

  // Lines wrap at the window's edge, nothing is selected at first, and Escape closes it.
  Pump();
  EXPECT_TRUE(gtk_label_get_wrap(GTK_LABEL(label)));
  GtkPolicyType across, down;
  gtk_scrolled_window_get_policy(scroller, &across, &down);
  EXPECT_EQ(across, GTK_POLICY_NEVER);
  int start = 0, end = 0;
  EXPECT_FALSE(gtk_label_get_selection_bounds(GTK_LABEL(label), &start, &end)) << start << ".." << end;
  GtkShortcutAction* onEscape = nullptr;
  GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(details));
  for (unsigned i = 0; i < g_list_model_get_n_items(controllers); ++i) {
    auto* c = static_cast<GObject*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_SHORTCUT_CONTROLLER(c)) {
      for (unsigned k = 0; k < g_list_model_get_n_items(G_LIST_MODEL(c)); ++k) {
        auto* shortcut = static_cast<GtkShortcut*>(g_list_model_get_item(G_LIST_MODEL(c), k));
        char* trigger = gtk_shortcut_trigger_to_string(gtk_shortcut_get_trigger(shortcut));
        if (std::string(trigger) == "Escape") onEscape = gtk_shortcut_get_action(shortcut);
        g_free(trigger);
        g_object_unref(shortcut);
      }
    }
    g_object_unref(c);
  }
  g_object_unref(controllers);
  ASSERT_NE(onEscape, nullptr);
  gtk_shortcut_action_activate(onEscape, GTK_SHORTCUT_ACTION_EXCLUSIVE, GTK_WIDGET(details), nullptr);
  Pump();
  EXPECT_EQ(g_list_model_get_n_items(gtk_window_get_toplevels()), before);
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

  ASSERT_TRUE(PlayEntry(TheWindow().messages, 0));
  EXPECT_EQ(Status(), "Playing: Cut short");
  EXPECT_EQ(Message(), "a.kwm is truncated, 40 bytes missing: played as silence");
  long long at = StreamFrame(*theplayer, bufptr);
  EXPECT_EQ(Pull(4000), Reference(padded, at, 4000));

  ASSERT_TRUE(PlayEntry(TheWindow().messages, 1));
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
    if (ExportWindow(TheWindow().exporter)) walk(GTK_WIDGET(ExportWindow(TheWindow().exporter)));
    return found.empty() ? nullptr : found[0];
  }
};

// One pass to WAV and FLAC; the WAV holds exactly the uninterrupted stream.
TEST_F(Export, WritesOnePassWithProgress) {
  auto song = kwtest::FourVoiceSong("Export me");
  std::vector<unsigned char> image(song.begin(), song.end());
  AddPaths({WriteFile("export.kwm", song)});
  ASSERT_TRUE(Measured());
  ASSERT_TRUE(PlayEntry(TheWindow().messages, 0));
  long long frames = TheSong().songLengthTicks * kBlockFrames;
  for (const char* name : {"out.wav", "out.flac"}) {
    SCOPED_TRACE(name);
    std::string out = dir + "/" + name;
    ASSERT_TRUE(StartExport(TheWindow().exporter, out, 0));
    EXPECT_NE(ExportWindow(TheWindow().exporter), nullptr);
    EXPECT_NE(CancelButton(), nullptr);
    ASSERT_TRUE(WaitFor([] { return !ExportRunning(TheWindow().exporter); }));
    EXPECT_EQ(Message(), "Exported to " + out);
    EXPECT_EQ(ExportWindow(TheWindow().exporter), nullptr);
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
// The Export dialog offers WAV and FLAC as its formats; the chosen one
// decides the file's extension, which is put right rather than refused.
TEST_F(Export, DialogFormatChoiceSetsTheExtension) {
  AddPaths({WriteFile("fmt.kwm", TinySong("Format"))});
  ASSERT_TRUE(Measured());
  ASSERT_TRUE(PlayEntry(TheWindow().messages, 0));
  struct Case {
    const char* format;
    const char* typed;
    const char* written;
  } cases[] = {{"WAV audio", "one.wav", "one.wav"},   {"FLAC audio", "two.wav", "two.flac"},
               {"FLAC audio", "three.mp3", "three.flac"}, {"WAV audio", "four", "four.wav"},
               {"WAV audio", "five.WAV", "five.WAV"}, {"WAV audio", "six.flac", "six.wav"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Action("export");
    GtkFileChooserNative* dialog = GetExportDialog(TheWindow().exporter);
    ASSERT_NE(dialog, nullptr);
    GListModel* filters = gtk_file_chooser_get_filters(GTK_FILE_CHOOSER(dialog));
    ASSERT_EQ(g_list_model_get_n_items(filters), 2u);
    for (unsigned i = 0; i < 2; ++i) {
      auto* filter = static_cast<GtkFileFilter*>(g_list_model_get_item(filters, i));
      if (std::string(gtk_file_filter_get_name(filter)) == c.format)
        gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(dialog), filter);
      g_object_unref(filter);
    }
    g_object_unref(filters);
    GFile* folder = g_file_new_for_path(dir.c_str());
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder, nullptr);
    g_object_unref(folder);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), c.typed);
    // The dialog takes the folder once it has listed it.
    std::string typed = dir + "/" + c.typed;
    ASSERT_TRUE(WaitFor([dialog, &typed] {
      GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
      char* path = file ? g_file_get_path(file) : nullptr;
      bool there = path && typed == path;
      g_free(path);
      if (file) g_object_unref(file);
      return there;
    }));
    g_signal_emit_by_name(dialog, "response", GTK_RESPONSE_ACCEPT);
    Pump();
    EXPECT_EQ(GetExportDialog(TheWindow().exporter), nullptr);
    ASSERT_TRUE(WaitFor([] { return !ExportRunning(TheWindow().exporter); }));
    EXPECT_EQ(Message(), "Exported to " + dir + "/" + c.written);
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + c.written));
  }
}

TEST_F(Export, CancelAndFailureLeaveNoFile) {
  AddPaths({WriteFile("long.kwm", kwtest::FourVoiceSong("Long"))});
  ASSERT_TRUE(Measured());
  ASSERT_TRUE(PlayEntry(TheWindow().messages, 0));
  for (bool byClose : {false, true}) {
    SCOPED_TRACE(byClose ? "closed" : "Cancel");
    std::string out = dir + "/long.flac";
    ASSERT_TRUE(StartExport(TheWindow().exporter, out, 3600));  // an hour: far longer than the test waits
    auto* bar = GTK_PROGRESS_BAR(gtk_widget_get_first_child(gtk_window_get_child(ExportWindow(TheWindow().exporter))));
    // The window stays responsive: the progress moves while the main loop runs.
    ASSERT_TRUE(WaitFor([bar] { return gtk_progress_bar_get_fraction(bar) > 0; }));
    EXPECT_TRUE(ExportRunning(TheWindow().exporter));
    EXPECT_FALSE(StartExport(TheWindow().exporter, dir + "/second.wav", 0));
    EXPECT_EQ(Message(), "An export is already running");
    if (byClose) gtk_window_close(ExportWindow(TheWindow().exporter));
    else g_signal_emit_by_name(CancelButton(), "clicked");
    ASSERT_TRUE(WaitFor([] { return !ExportRunning(TheWindow().exporter); }));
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
    if (StartExport(TheWindow().exporter, c.path, 0)) {
      ASSERT_TRUE(WaitFor([] { return !ExportRunning(TheWindow().exporter); }));
    }
    EXPECT_EQ(Message().substr(0, std::string(c.message).size()), c.message);
    EXPECT_FALSE(std::filesystem::exists(c.path));
  }
  // A file gone since it was chosen.
  std::filesystem::remove(dir + "/long.kwm");
  EXPECT_FALSE(StartExport(TheWindow().exporter, dir + "/gone.wav", 0));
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
