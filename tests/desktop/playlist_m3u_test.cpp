// SPDX-License-Identifier: MIT
// M3U playlists and archives in the desktop player: a list the console saved
// imports as the same entries, the list exported is the file the console
// writes, what a playlist names that gives no module is told in one line, and
// an archive handed over from the command line adds its members, which the
// saved list keeps; File ▸ Open takes a playlist or an archive as a list.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "play_queue.h"
#include "player_fixture.h"
#include "window_actions.h"

namespace {

using kwtest::TinySong;
using kwtest::WaitFor;

kwtest::ChildResult Console(const std::vector<std::string>& args) {
  std::vector<std::string> all{KW_CONSOLE};
  all.insert(all.end(), args.begin(), args.end());
  return kwtest::RunChild(all, {}, "", 60);
}

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = kwtest::ReadBytes(path);
  return {bytes.begin(), bytes.end()};
}

std::vector<std::string> EntryPaths() {
  std::vector<std::string> paths;
  for (unsigned i = 0; i < EntryCount(); ++i) paths.emplace_back(EntryPath(EntryAt(i)));
  return paths;
}

class PlaylistFiles : public kwtest::PlayerWindow {
 protected:
  // dir/s holds a.kwm, b.kwm and songs.zip (c.kwm and d.kwm).
  void WriteSongs() {
    WriteFile("s/a.kwm", TinySong("Ay"));
    WriteFile("s/b.kwm", TinySong("Bee", kwtest::Version::kV3, 3));
    WriteFile("in/d.kwm", TinySong("Dee"));
    WriteFile("in/c.kwm", TinySong("Cee"));
    int status = -1;
    kwtest::ShellOutput("cd '" + dir + "/in' && zip -q ../s/songs.zip d.kwm c.kwm", &status);
    ASSERT_EQ(status, 0);
  }

  // Picks `path` in the Import or Export Playlist dialog and accepts it.
  void ChooseInListDialog(const char* action, const std::string& path) {
    Action(action);
    GtkFileChooserNative* dialog = GetListDialog();
    ASSERT_NE(dialog, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    const std::string folder = path.substr(0, path.rfind('/')), name = path.substr(path.rfind('/') + 1);
    if (gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE) {
      GFile* where = g_file_new_for_path(folder.c_str());
      gtk_file_chooser_set_current_folder(chooser, where, nullptr);
      g_object_unref(where);
      gtk_file_chooser_set_current_name(chooser, name.c_str());
    } else {
      GFile* file = g_file_new_for_path(path.c_str());
      gtk_file_chooser_set_file(chooser, file, nullptr);
      g_object_unref(file);
    }
    ASSERT_TRUE(WaitFor([chooser, &path] {
      GFile* chosen = gtk_file_chooser_get_file(chooser);
      char* got = chosen ? g_file_get_path(chosen) : nullptr;
      bool same = got && path == got;
      g_free(got);
      if (chosen) g_object_unref(chosen);
      return same;
    }));
    g_signal_emit_by_name(dialog, "response", GTK_RESPONSE_ACCEPT);
    kwtest::Pump();
    EXPECT_EQ(GetListDialog(), nullptr);
  }
};

// The console saves a list of files and an archive; the Import dialog reads
// it as the same entries, and Export writes it back byte for byte as the
// console did, which the console reads again.
TEST_F(PlaylistFiles, RoundTripBetweenConsoleAndDesktop) {
  WriteSongs();
  const std::string s = dir + "/s";
  kwtest::ChildResult saved = Console({"--save-list", s + "/console.m3u8", s + "/a.kwm", s + "/b.kwm", s + "/songs.zip"});
  ASSERT_EQ(saved.status, 0) << saved.err;

  ChooseInListDialog("import-list", s + "/console.m3u8");
  ASSERT_TRUE(Measured());
  const std::vector<std::string> expected{s + "/a.kwm", s + "/b.kwm", s + "/songs.zip/c.kwm", s + "/songs.zip/d.kwm"};
  EXPECT_EQ(EntryPaths(), expected);
  EXPECT_EQ(GetEntryDetails(EntryAt(2)).songName, "Cee");

  ChooseInListDialog("export-list", s + "/desktop.m3u8");
  const std::string text = ReadText(s + "/desktop.m3u8");
  EXPECT_EQ(text, ReadText(s + "/console.m3u8"));
  EXPECT_NE(text.find(",Bee\nb.kwm\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("#EXTINF:-1"), std::string::npos) << text;
  EXPECT_EQ(Message(), "4 songs written to desktop.m3u8");

  // Outside the songs' folder the paths are absolute; an entry not measured
  // yet has no length. The console reads the list in its order.
  KwEntry* unknown = NewEntry(WriteFile("s/e.kwm", TinySong("Ee")).c_str());
  SpliceEntries(EntryCount(), 0, &unknown, 1);
  g_object_unref(unknown);
  ASSERT_TRUE(std::filesystem::create_directory(dir + "/out"));
  ASSERT_TRUE(ExportPlaylist(dir + "/out/other.m3u8"));
  const std::string other = ReadText(dir + "/out/other.m3u8");
  EXPECT_NE(other.find(",Ay\n" + s + "/a.kwm\n"), std::string::npos) << other;
  EXPECT_NE(other.find("#EXTINF:-1,\n" + s + "/e.kwm\n"), std::string::npos) << other;
  kwtest::ChildResult info = Console({"--info", "--json", dir + "/out/other.m3u8"});
  EXPECT_EQ(info.status, 0) << info.err;
  size_t at = 0;
  for (const char* name : {"\"Ay\"", "\"Bee\"", "\"Cee\"", "\"Dee\"", "\"Ee\""}) {
    at = info.out.find(name, at);
    EXPECT_NE(at, std::string::npos) << name;
  }
}

// What a playlist names that gives no module leaves the list with one line;
// the good entries go in.
TEST_F(PlaylistFiles, ProblemsInAPlaylistAreOneLine) {
  WriteFile("a.kwm", TinySong("Ay"));
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  } cases[] = {
      {"one.m3u8", "#EXTM3U\n#EXTINF:3,Ay\na.kwm\ngone.kwm\n", "one.m3u8: gone.kwm: No such file or directory"},
      {"two.m3u", "http://example.org/x.kwm\r\na.kwm\r\ngone.kwm\r\n",
       "two.m3u: 2 entries left out, the first http://example.org/x.kwm: a URL: only files are played"},
      {"inner.m3u8", "one.m3u8\na.kwm\n", "inner.m3u8: one.m3u8: a playlist inside a playlist is not followed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpliceEntries(0, EntryCount(), nullptr, 0);
    std::string text = c.text;
    EXPECT_TRUE(AddPaths({WriteFile(c.name, {text.begin(), text.end()})}));
    ASSERT_TRUE(Measured());
    EXPECT_EQ(EntryPaths(), std::vector<std::string>{dir + "/a.kwm"});
    EXPECT_EQ(Message(), c.message);
  }
}

// Handed over as `kwplay-app songs.zip list.m3u8` (or "Open with"): the
// archive's members and the playlist's entries go in and the first plays;
// the saved list brings the members back.
TEST_F(PlaylistFiles, ArchiveAndPlaylistFromTheCommandLineAndSaved) {
  WriteSongs();
  const std::string s = dir + "/s";
  const std::string list = "#EXTM3U\nb.kwm\nsongs.zip/c.kwm\n";
  WriteFile("s/list.m3u8", {list.begin(), list.end()});
  GFile* files[] = {g_file_new_for_path((s + "/songs.zip").c_str()), g_file_new_for_path((s + "/list.m3u8").c_str())};
  OpenFiles(G_APPLICATION(app), files, 2, "", nullptr);
  for (GFile* f : files) g_object_unref(f);
  ASSERT_TRUE(Measured());
  const std::vector<std::string> expected{s + "/songs.zip/c.kwm", s + "/songs.zip/d.kwm", s + "/b.kwm",
                                          s + "/songs.zip/c.kwm"};
  EXPECT_EQ(EntryPaths(), expected);
  EXPECT_TRUE(playing);
  EXPECT_EQ(Status(), "Playing: Cee");

  Stop();
  Start();
  EXPECT_EQ(EntryPaths(), expected);
  EXPECT_EQ(PendingDetails(), 0u);
  EXPECT_EQ(GetEntryDetails(EntryAt(1)).songName, "Dee");
  ASSERT_TRUE(PlayEntry(TheWindow().messages, 1));
  EXPECT_EQ(Status(), "Playing: Dee");
}

// File ▸ Open and the handover (`kwplay-app FILE`, "Open with") on what
// people keep modules in: a playlist (.m3u, as the import reads one) or an
// archive of several modules adds its songs and the first plays; a
// one-module archive and a compressed module are that module, which Open
// chooses (Play plays it) and the handover adds and plays.
TEST_F(PlaylistFiles, OpenTakesPlaylistsAndArchives) {
  WriteSongs();
  const std::string s = dir + "/s";
  WriteFile("in/e.kwm", TinySong("Ee"));
  int status = -1;
  kwtest::ShellOutput("cd '" + dir + "/in' && zip -q ../s/one.zip e.kwm && gzip -c e.kwm > ../s/e.kwm.gz", &status);
  ASSERT_EQ(status, 0);
  const std::string list = "# two songs\nb.kwm\nsongs.zip/c.kwm\n";
  WriteFile("s/list.m3u", {list.begin(), list.end()});
  struct Case {
    const char* file;
    std::vector<std::string> added;  // the entries Open adds, under s/; none: it chooses `chosen`
    const char* chosen;
    const char* playing;             // the status line once it plays
  } cases[] = {
      {"list.m3u", {"b.kwm", "songs.zip/c.kwm"}, "", "Playing: Bee"},
      {"songs.zip", {"songs.zip/c.kwm", "songs.zip/d.kwm"}, "", "Playing: Cee"},
      {"one.zip", {}, "one.zip/e.kwm", "Playing: Ee"},
      {"e.kwm.gz", {}, "e.kwm.gz", "Playing: Ee"},
  };
  for (bool handedOver : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(handedOver ? "handed over: " : "File > Open: ") + c.file);
      TheSong().Transition(TransportCommand::kStop);
      SpliceEntries(0, EntryCount(), nullptr, 0);
      std::vector<std::string> expected;
      for (const std::string& entry : c.added) expected.push_back(s + "/" + entry);
      GFile* file = g_file_new_for_path((s + "/" + c.file).c_str());
      if (handedOver) {
        OpenFiles(G_APPLICATION(app), &file, 1, "", nullptr);
        if (expected.empty()) expected.push_back(s + "/" + c.chosen);
      } else {
        OpenTheFile(file);
      }
      g_object_unref(file);
      if (expected.empty()) {
        const std::string chosen = s + "/" + c.chosen;
        ASSERT_TRUE(WaitFor([&chosen] { return chosen == filename; }));
        EXPECT_EQ(Status(), chosen);
        EXPECT_EQ(EntryCount(), 0u);
        EXPECT_FALSE(playing);
        Action("Play");
      } else {
        ASSERT_TRUE(WaitFor([&expected] { return playing && EntryPaths() == expected; }));
      }
      EXPECT_EQ(Status(), c.playing);
      EXPECT_EQ(Message(), "");
    }
  }

  // An archive whose one song cannot be read says why: chosen as any other
  // file (Play tells it is no module), with the reason inside in the message line.
  TheSong().Transition(TransportCommand::kStop);
  kwtest::ShellOutput("cd '" + dir + "/in' && zip -q -P secret ../s/locked.zip e.kwm", &status);
  ASSERT_EQ(status, 0);
  GFile* locked = g_file_new_for_path((s + "/locked.zip").c_str());
  OpenTheFile(locked);
  g_object_unref(locked);
  ASSERT_TRUE(WaitFor([this] { return !Message().empty(); }));
  EXPECT_EQ(Message(), s + "/locked.zip/e.kwm: encrypted, skipped");
  EXPECT_EQ(Status(), s + "/locked.zip");
  EXPECT_FALSE(playing);
}

}  // namespace
