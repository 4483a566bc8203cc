// SPDX-License-Identifier: MIT
// The playlist in the real window: adding files and folders (through the Add
// dialog, a drop, and the desktop's open), the details measured off the main
// thread, reordering, removing, and the list saved and restored.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "kwplay/module.h"
#include "kwplay/song_length.h"
#include "play_queue.h"
#include "player_fixture.h"
#include "playlist_view.h"
#include "window_actions.h"
#include "desktop_bus.h"

extern "C" const char* __lsan_default_options() { return "suppressions=" KW_LSAN_SUPPRESSIONS; }

namespace {

using kwtest::PlayerWindow;
using kwtest::TinySong;
using kwtest::WaitFor;
using kwtest::Pump;

long long Ticks(std::vector<uint8_t> image) {
  Module module(image.data(), image.size());
  EXPECT_EQ(module.Init(), LoadResult::kLoaded);
  return MeasureSongLength(module).ticks;
}

// Widgets below root (depth first) for which match() holds.
template <typename Match>
void Collect(GtkWidget* root, Match match, std::vector<GtkWidget*>& found) {
  if (match(root)) found.push_back(root);
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) Collect(c, match, found);
}

template <typename T>
T* Controller(GtkWidget* widget, GType type) {
  GListModel* controllers = gtk_widget_observe_controllers(widget);
  T* found = nullptr;
  for (unsigned i = 0; i < g_list_model_get_n_items(controllers) && !found; ++i) {
    auto* c = static_cast<GObject*>(g_list_model_get_item(controllers, i));
    if (G_TYPE_CHECK_INSTANCE_TYPE(c, type)) found = reinterpret_cast<T*>(c);
    g_object_unref(c);
  }
  g_object_unref(controllers);
  return found;
}

GtkDropTarget* FileDropTarget() {
  GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(window));
  GtkDropTarget* found = nullptr;
  for (unsigned i = 0; i < g_list_model_get_n_items(controllers) && !found; ++i) {
    auto* c = static_cast<GObject*>(g_list_model_get_item(controllers, i));
    if (GTK_IS_DROP_TARGET(c) && gdk_content_formats_contain_gtype(gtk_drop_target_get_formats(GTK_DROP_TARGET(c)), GDK_TYPE_FILE_LIST))
      found = GTK_DROP_TARGET(c);
    g_object_unref(c);
  }
  g_object_unref(controllers);
  return found;
}

// What dropping these paths from a file manager does: GTK hands the target a file list.
bool Drop(const std::vector<std::string>& paths) {
  std::vector<GFile*> files;
  for (const auto& p : paths) files.push_back(g_file_new_for_path(p.c_str()));
  GdkFileList* list = gdk_file_list_new_from_array(files.data(), files.size());
  GValue value = G_VALUE_INIT;
  g_value_init(&value, GDK_TYPE_FILE_LIST);
  g_value_take_boxed(&value, list);
  gboolean handled = FALSE;
  g_signal_emit_by_name(FileDropTarget(), "drop", &value, 10.0, 20.0, &handled);
  g_value_unset(&value);
  for (GFile* f : files) g_object_unref(f);
  Pump();
  return handled;
}

// Picks `path` in the Add dialog that `action` opened and accepts it; a
// folder with its subfolders when asked.
void ChooseInAddDialog(const char* action, const std::string& path, bool subfolders = false) {
  g_action_group_activate_action(G_ACTION_GROUP(window), action, nullptr);
  Pump();
  GtkFileChooserNative* dialog = GetAddDialog();
  ASSERT_NE(dialog, nullptr);
  if (subfolders) gtk_file_chooser_set_choice(GTK_FILE_CHOOSER(dialog), "subfolders", "true");
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(dialog)));
  GFile* file = g_file_new_for_path(path.c_str());
  gtk_file_chooser_set_file(GTK_FILE_CHOOSER(dialog), file, nullptr);
  g_object_unref(file);
  // The dialog selects it once it has listed the folder; until then a folder
  // chooser answers with the folder it shows.
  ASSERT_TRUE(WaitFor([dialog, &path] {
    GListModel* chosen = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
    bool selected = false;
    if (g_list_model_get_n_items(chosen) == 1) {
      auto* file = static_cast<GFile*>(g_list_model_get_item(chosen, 0));
      char* got = g_file_get_path(file);
      selected = got && path == got;
      g_free(got);
      g_object_unref(file);
    }
    g_object_unref(chosen);
    return selected;
  }));
  g_signal_emit_by_name(dialog, "response", GTK_RESPONSE_ACCEPT);
  Pump();
  EXPECT_EQ(GetAddDialog(), nullptr);
}

class Playlist : public PlayerWindow {};

// A folder adds its files in name order, hidden files and subfolders left out;
// what is no module leaves the list with a message; the details of the rest
// arrive from the workers and the column view shows them.
TEST_F(Playlist, AddsFilesAndFoldersThroughTheAddDialog) {
  auto v3 = TinySong("Third version"), v2 = TinySong("Second version", kwtest::Version::kV2),
       old = TinySong("Oldest version", kwtest::Version::kZmqv, 3);
  WriteFile("songs/b.kwm", v2);
  WriteFile("songs/a.kwm", v3);
  WriteFile("songs/c.dat", old);  // the name does not matter
  WriteFile("songs/.hidden.kwm", v3);
  WriteFile("songs/notes.txt", std::vector<uint8_t>(900, 'n'));
  WriteFile("songs/deeper/d.kwm", v3);
  std::string single = WriteFile("single.kwm", TinySong("Single"));

  ChooseInAddDialog("add-folder", dir + "/songs");
  ChooseInAddDialog("add-files", single);
  ASSERT_TRUE(Measured());
  EXPECT_EQ(Files(), (std::vector<std::string>{"a.kwm", "b.kwm", "c.dat", "single.kwm"}));
  EXPECT_EQ(Message(), "notes.txt: Not a recognized module format");
  struct Expect {
    const char* name;
    const char* version;
    long long ticks;
  } expected[] = {{"Third version", "V.3", Ticks(v3)},
                  {"Second version", "V.2", Ticks(v2)},
                  {"Oldest version", "ZMQV", Ticks(old)},
                  {"Single", "V.3", Ticks(TinySong("Single"))}};
  for (unsigned i = 0; i < 4; ++i) {
    SCOPED_TRACE(expected[i].name);
    const EntryDetails& d = GetEntryDetails(Entry(i));
    EXPECT_EQ(d.songName, expected[i].name);
    EXPECT_EQ(d.version, expected[i].version);
    EXPECT_EQ(d.ticks, expected[i].ticks);
  }
  ASSERT_NE(TheWindow().listView.view, nullptr);
  EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(gtk_column_view_get_model(TheWindow().listView.view))), 4u);
  // The rows as drawn: the song column names the song once it is measured.
  ASSERT_TRUE(WaitFor([] { return gtk_widget_get_mapped(GTK_WIDGET(TheWindow().listView.view)); }));
  std::vector<GtkWidget*> labels;
  Collect(GTK_WIDGET(TheWindow().listView.view), [](GtkWidget* w) {
    return GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))) == "Oldest version"; }, labels);
  EXPECT_EQ(labels.size(), 1u);
}

// Add Folder with "Include subfolders" takes the files of every subfolder,
// each where its name sorts; a link back up lists nothing twice.
TEST_F(Playlist, AddFolderWithSubfolders) {
  for (const char* name : {"tree/b.kwm", "tree/a/x.kwm", "tree/a/deep/y.kwm", "tree/.hidden/z.kwm", "tree/c.kwm"})
    WriteFile(name, TinySong(name));
  std::filesystem::create_directory_symlink(dir + "/tree", dir + "/tree/a/up");
  ChooseInAddDialog("add-folder", dir + "/tree", true);
  ASSERT_TRUE(Measured());
  EXPECT_EQ(Files(), (std::vector<std::string>{"y.kwm", "x.kwm", "b.kwm", "c.kwm"}));
  EXPECT_EQ(EntryPath(Entry(0)), dir + "/tree/a/deep/y.kwm");
  // Unasked, a folder brings its own files only, as before.
  ChooseInAddDialog("add-folder", dir + "/tree/a");
  ASSERT_TRUE(Measured());
  EXPECT_EQ(Files().size(), 5u);
  EXPECT_EQ(Files().back(), "x.kwm");
}

TEST_F(Playlist, DropOfFilesAndFolders) {
  std::string a = WriteFile("a.kwm", TinySong("A")), b = WriteFile("in/b.kwm", TinySong("B"));
  ASSERT_NE(FileDropTarget(), nullptr);
  EXPECT_TRUE(Drop({a, dir + "/in"}));
  ASSERT_TRUE(Measured());
  EXPECT_EQ(Files(), (std::vector<std::string>{"a.kwm", "b.kwm"}));

  // Something else than a file list is refused.
  GValue text = G_VALUE_INIT;
  g_value_init(&text, G_TYPE_STRING);
  g_value_set_string(&text, a.c_str());
  gboolean handled = TRUE;
  g_signal_emit_by_name(FileDropTarget(), "drop", &text, 1.0, 1.0, &handled);
  g_value_unset(&text);
  EXPECT_FALSE(handled);
  EXPECT_EQ(Count(), 2u);
}

// Bad files at every way in: each gives its message, nothing crashes, and the
// good files beside them are kept.
TEST_F(Playlist, BadFilesAtEveryEntryPoint) {
  auto song = TinySong("Good");
  std::string good = WriteFile("good.kwm", song);
  struct Case {
    const char* what;
    std::string path;
    const char* message;
  } cases[] = {
      {"text", WriteFile("text.kwm", std::vector<uint8_t>(800, 't')), "text.kwm: Not a recognized module format"},
      {"truncated", WriteFile("cut.kwm", {song.begin(), song.begin() + 300}),
       "cut.kwm: Module file truncated: at least 292 bytes missing"},
      {"empty", WriteFile("empty.kwm", {}), "empty.kwm: Not a recognized module format"},
      {"missing", dir + "/missing.kwm", "missing.kwm: Error loading module"},
      {"named pipe", dir + "/pipe.kwm", "pipe.kwm: Error loading module"},
  };
  mkfifo((dir + "/pipe.kwm").c_str(), 0600);
  using Way = void (*)(const std::string&, const std::string&);
  std::pair<const char*, Way> ways[] = {
      {"add", [](const std::string& bad, const std::string& ok) { AddPaths({bad, ok}); }},
      {"drop", [](const std::string& bad, const std::string& ok) { Drop({bad, ok}); }},
      {"handed over", [](const std::string& bad, const std::string& ok) {
         GFile* files[] = {g_file_new_for_path(bad.c_str()), g_file_new_for_path(ok.c_str())};
         OpenFiles(G_APPLICATION(app), files, 2, "", nullptr);
         for (GFile* f : files) g_object_unref(f);
       }},
  };
  for (auto& [way, add] : ways) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(way) + ": " + c.what);
      SpliceEntries(0, EntryCount(), nullptr, 0);
      add(c.path, good);
      ASSERT_TRUE(Measured());
      EXPECT_EQ(Files(), std::vector<std::string>{"good.kwm"});
      // Handed over, the good file plays after the bad one is passed over.
      if (std::string(way) == "handed over") {
        EXPECT_TRUE(playing);
        EXPECT_EQ(Status(), "Playing: Good");
      } else {
        EXPECT_EQ(Message(), c.message);
      }
    }
  }
}

TEST_F(Playlist, ReorderRemoveAndActivate) {
  for (const char* n : {"a", "b", "c", "d"}) WriteFile(std::string("list/") + n + ".kwm", TinySong(n));
  AddPaths({dir + "/list"});
  ASSERT_TRUE(Measured());
  ASSERT_TRUE(WaitFor([] { return gtk_widget_get_mapped(GTK_WIDGET(TheWindow().listView.view)); }));
  Pump();

  // A row dragged onto another: the drop target of the row under "c.kwm"
  // receives the position of the row that was dragged (0).
  std::vector<GtkWidget*> cells;
  Collect(GTK_WIDGET(TheWindow().listView.view), [](GtkWidget* w) {
    return GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))) == "c.kwm"; }, cells);
  ASSERT_EQ(cells.size(), 1u);
  auto* target = Controller<GtkDropTarget>(cells[0], GTK_TYPE_DROP_TARGET);
  ASSERT_NE(target, nullptr);
  GValue from = G_VALUE_INIT;
  g_value_init(&from, G_TYPE_UINT);
  g_value_set_uint(&from, 0);
  gboolean handled = FALSE;
  g_signal_emit_by_name(target, "drop", &from, 1.0, 1.0, &handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(Files(), (std::vector<std::string>{"b.kwm", "c.kwm", "a.kwm", "d.kwm"}));

  // Alt+Up and Alt+Down move the selected row.
  gtk_single_selection_set_selected(TheWindow().listView.selection, 3);
  Action("move-up");
  EXPECT_EQ(Files(), (std::vector<std::string>{"b.kwm", "c.kwm", "d.kwm", "a.kwm"}));
  EXPECT_EQ(SelectedPosition(TheWindow().listView), 2u);
  Action("move-up");
  Action("move-up");
  Action("move-up");  // already at the top
  EXPECT_EQ(Files(), (std::vector<std::string>{"d.kwm", "b.kwm", "c.kwm", "a.kwm"}));
  char** keys = gtk_application_get_accels_for_action(app, "win.move-up");
  EXPECT_STREQ(keys[0], "<Alt>Up");
  g_strfreev(keys);

  // Activating a row (double-click, Enter) plays it and marks it.
  g_signal_emit_by_name(TheWindow().listView.view, "activate", 2u);
  Pump();
  EXPECT_EQ(Status(), "Playing: c");
  EXPECT_EQ(ThePlaylist().playingEntry, Entry(2));
  cells.clear();
  Collect(GTK_WIDGET(TheWindow().listView.view), [](GtkWidget* w) {
    return GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))) == "▶"; }, cells);
  EXPECT_EQ(cells.size(), 1u);

  // Delete on the list removes the selected row; the song plays on.
  gtk_single_selection_set_selected(TheWindow().listView.selection, 2);
  auto* keysController = Controller<GtkEventControllerKey>(GTK_WIDGET(TheWindow().listView.view), GTK_TYPE_EVENT_CONTROLLER_KEY);
  ASSERT_NE(keysController, nullptr);
  handled = FALSE;
  g_signal_emit_by_name(keysController, "key-pressed", GDK_KEY_Delete, 0u, static_cast<GdkModifierType>(0), &handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(Files(), (std::vector<std::string>{"d.kwm", "b.kwm", "a.kwm"}));
  EXPECT_TRUE(playing);
  EXPECT_EQ(ThePlaylist().playingEntry, nullptr);
}

// The list and the settings outlive the window; the file is replaced whole.
TEST_F(Playlist, SavedAndRestored) {
  for (const char* n : {"one", "two", "three"}) WriteFile(std::string("s/") + n + ".kwm", TinySong(n));
  std::string odd = WriteFile("s/semi;colon #1 ü.kwm", TinySong("Odd name"));
  AddPaths({dir + "/s"});
  ASSERT_TRUE(Measured());
  std::vector<std::string> files = Files();
  g_action_group_change_action_state(G_ACTION_GROUP(window), "repeat", g_variant_new_boolean(TRUE));
  g_action_group_change_action_state(G_ACTION_GROUP(window), "shuffle", g_variant_new_boolean(TRUE));
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(gtk_builder_get_object(nibRef, "Passes")), 3);
  ASSERT_TRUE(PlayEntry(TheWindow().messages, 1));
  std::vector<EntryDetails> details;
  for (unsigned i = 0; i < Count(); ++i) details.push_back(GetEntryDetails(Entry(i)));

  Stop();
  std::vector<std::string> saved;
  for (const auto& f : std::filesystem::directory_iterator(dir + "/config/kwplay")) saved.push_back(f.path().filename());
  EXPECT_EQ(saved, std::vector<std::string>{"playlist"}) << "no temporary file is left";

  Start();
  EXPECT_EQ(Files(), files);
  EXPECT_EQ(PendingDetails(), 0u) << "the saved details are used as they are";
  for (unsigned i = 0; i < Count(); ++i) {
    EXPECT_EQ(GetEntryDetails(Entry(i)).songName, details[i].songName);
    EXPECT_EQ(GetEntryDetails(Entry(i)).ticks, details[i].ticks);
    EXPECT_EQ(GetEntryDetails(Entry(i)).version, details[i].version);
  }
  EXPECT_EQ(EntryPath(Entry(std::find(files.begin(), files.end(), "semi;colon #1 ü.kwm") - files.begin())), odd);
  EXPECT_TRUE(ThePlaylist().shuffleOn);
  EXPECT_TRUE(ThePlaylist().repeatOn);
  EXPECT_EQ(ThePlaylist().passesPerSong, 3);
  GVariant* state = g_action_group_get_action_state(G_ACTION_GROUP(window), "repeat");
  EXPECT_TRUE(g_variant_get_boolean(state));
  g_variant_unref(state);
  EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(gtk_builder_get_object(nibRef, "Passes"))), 3);
  EXPECT_EQ(ThePlaylist().playingEntry, Entry(1)) << "the song that played last is marked";
  EXPECT_FALSE(playing);
  EXPECT_STREQ(filename, "") << "a new window has no song chosen";

  // An entry saved before its details came in is measured at start.
  Stop();
  char* uri = g_filename_to_uri(odd.c_str(), nullptr, nullptr);
  std::string text = std::string("kwplay playlist 1\nentry -1 0 - ") + uri + " \n";
  g_free(uri);
  WriteFile("config/kwplay/playlist", {text.begin(), text.end()});
  Start();
  ASSERT_TRUE(Measured());
  ASSERT_EQ(Count(), 1u);
  EXPECT_EQ(GetEntryDetails(Entry(0)).songName, "Odd name");
  EXPECT_GT(GetEntryDetails(Entry(0)).ticks, 0);
}

// A saved list that cannot be read whole is set aside, not emptied over, and
// every good line of it is still read; earlier copies set aside stay.
TEST_F(Playlist, DamagedSavedListIsSetAside) {
  const std::string good = "kwplay playlist 1\nshuffle 0\n";
  auto entries = [](int from, int to) {
    std::string lines;
    for (int i = from; i < to; ++i) lines += "entry 12 0 V.3 file:///s/" + std::to_string(i) + ".kwm Song\n";
    return lines;
  };
  struct Case {
    std::string text;
    size_t skipped;  // lines; 0 when nothing could be read
    unsigned entries;
  };
  const Case cases[] = {
      {"kwplay playlist 9\n", 0, 0},
      {"not a list at all", 0, 0},
      {good + "entry 12 0 V.3\n", 1, 0},
      {good + "entry x 0 V.3 file:///a.kwm A\n", 1, 0},
      {good + "entry 12 0 V.3 not-a-uri A\n", 1, 0},
      {good + "entry 12 0 V.3 file:///a.kwm A \\\n", 1, 0},  // a backslash that escapes nothing
      {good + "volume 11\n", 1, 0},
      {good + "shuffle\n", 1, 0},
      {std::string("kwplay playlist 1\n\0entry", 24), 1, 0},
      {good + entries(0, 17) + "entry 12 0 V", 1, 17},  // cut short
      {good + entries(0, 5) + "bad line\n" + entries(5, 17) + "repeat x\n", 2, 17},
  };
  std::string path = dir + "/config/kwplay/playlist";
  std::vector<std::string> asides;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The list alone goes and comes back as at start-up; the window stays.
    TearDownPlaylist();
    std::filesystem::remove(path);  // the good lines saved by the teardown
    WriteFile("config/kwplay/playlist", {c.text.begin(), c.text.end()});
    ShowMessage(TheWindow().messages, "");
    SetUpPlaylist();
    EXPECT_EQ(Count(), c.entries);
    std::string aside = path + ".damaged" + (asides.empty() ? "" : "." + std::to_string(asides.size()));
    std::string skipped = c.skipped == 0   ? ""
                          : c.skipped == 1 ? ": 1 line was skipped"
                                           : ": " + std::to_string(c.skipped) + " lines were skipped";
    EXPECT_EQ(Message(), "The saved playlist was damaged" + skipped + "; it was set aside as " + aside);
    asides.push_back(aside);
    for (size_t i = 0; i < asides.size(); ++i) {
      auto kept = kwtest::ReadBytes(asides[i]);
      EXPECT_EQ(std::string(kept.begin(), kept.end()), cases[i].text) << asides[i];
    }
  }
  EXPECT_EQ(Files().size(), 17u);
  EXPECT_EQ(Files()[3], "3.kwm");
  // Through a real start too; the next save starts a good list again.
  Stop();
  for (const std::string& aside : asides) std::filesystem::remove(aside);
  std::string text = cases[2].text;
  WriteFile("config/kwplay/playlist", {text.begin(), text.end()});
  Start();
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(Message(), "The saved playlist was damaged: 1 line was skipped; it was set aside as " + path + ".damaged");
  AddPaths({WriteFile("after.kwm", TinySong("After"))});
  ASSERT_TRUE(Measured());
  Stop();
  Start();
  EXPECT_EQ(Files(), std::vector<std::string>{"after.kwm"});
  EXPECT_EQ(Message(), "");
}

// The model alone, no window: a GListModel of its entries whose every change
// is told with the positions a view needs, the playing mark following a
// moved entry and cleared by its removal.
TEST(PlaylistModel, TellsEachChangeAsAListModelMust) {
  ASSERT_EQ(PlaylistModel(), nullptr) << "a window left the list set up";
  CreateEntries();
  GListModel* model = PlaylistModel();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(g_list_model_get_item_type(model), kw_entry_get_type());
  struct Change {
    guint position, removed, added;
    bool operator==(const Change& o) const { return position == o.position && removed == o.removed && added == o.added; }
  };
  std::vector<Change> told;
  gulong handler = g_signal_connect(model, "items-changed", G_CALLBACK(+[](GListModel*, guint p, guint r, guint a, gpointer d) {
    static_cast<std::vector<Change>*>(d)->push_back({p, r, a});
  }), &told);
  auto names = [&] {
    std::vector<std::string> out;
    for (guint i = 0; i < g_list_model_get_n_items(model); ++i) {
      auto* e = KW_ENTRY(g_list_model_get_item(model, i));
      out.push_back(EntryPath(e));
      g_object_unref(e);
    }
    return out;
  };
  KwEntry* made[] = {NewEntry("a"), NewEntry("b"), NewEntry("c"), NewEntry("d")};
  SpliceEntries(0, 0, made, 3);
  SpliceEntries(1, 0, made + 3, 1);
  for (KwEntry* e : made) g_object_unref(e);  // the list keeps its own
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "d", "b", "c"}));
  SetPlayingEntry(EntryAt(1));
  MoveEntry(1, 3);
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(EntryPosition(ThePlaylist().playingEntry), 3);
  RemoveEntry(3);
  EXPECT_EQ(ThePlaylist().playingEntry, nullptr);
  EXPECT_EQ(NextPosition(1), G_MAXUINT) << "the removed song was the last";
  EXPECT_EQ(NextPosition(-1), 2u) << "the one before it";
  RemoveEntry(7);
  SpliceEntries(9, 0, nullptr, 0);
  EXPECT_EQ(g_list_model_get_item(model, 3), nullptr);
  EXPECT_EQ(told, (std::vector<Change>{{0, 0, 3}, {1, 0, 1}, {1, 1, 0}, {3, 0, 1}, {3, 1, 0}}));
  g_signal_handler_disconnect(model, handler);
  DropEntries();
  EXPECT_EQ(PlaylistModel(), nullptr);
  EXPECT_EQ(EntryCount(), 0u);
}

}  // namespace
