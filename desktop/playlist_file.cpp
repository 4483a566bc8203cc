// SPDX-License-Identifier: MIT
// The saved playlist (its text: playlist_text.h), written to a temporary file
// and renamed over the old one, so a crash never leaves half a list. The
// details are kept too, so a long list shows at once at start. The list
// exported as M3U8 for other players is written the same way. The list's
// set-up and tear-down live here, at the top of the model.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kwplay/m3u_list.h"
#include "playlist.h"
#include "playlist_text.h"

namespace {

std::string ConfigFolder() {
  const char* config = g_getenv("XDG_CONFIG_HOME");
  if (config && g_path_is_absolute(config)) return std::string(config) + "/kwplay";
  return std::string(g_get_home_dir()) + "/.config/kwplay";
}

// Moves the file at path to the first free name of path.damaged,
// path.damaged.1, ...: an empty text, or why it could not. A hard link takes
// the name only when it is free, so no earlier copy is ever written over.
std::string SetAside(const std::string& path, std::string& aside) {
  for (int n = 0; n < 1000; ++n) {
    aside = path + ".damaged" + (n ? "." + std::to_string(n) : "");
    if (link(path.c_str(), aside.c_str()) == 0) {
      unlink(path.c_str());
      return "";
    }
    if (errno == EEXIST) continue;
    // A file system without hard links: a name seen free is taken by renaming.
    if (g_file_test(aside.c_str(), G_FILE_TEST_EXISTS)) continue;
    if (std::rename(path.c_str(), aside.c_str()) == 0) return "";
    return std::strerror(errno);
  }
  return "too many copies set aside already";
}

gboolean SaveSoon(gpointer) {
  // Once, when a folder's rows are all in, rather than every 300 ms of a long
  // add (closing the window meanwhile saves the rows already in).
  if (AddingPaths()) return G_SOURCE_CONTINUE;
  ThePlaylist().saveSource = 0;
  SavePlaylist();
  return G_SOURCE_REMOVE;
}

void SaveAfterChange(GListModel*, guint, guint, guint, gpointer) {
  if (!ThePlaylist().saveSource) ThePlaylist().saveSource = g_timeout_add(300, SaveSoon, nullptr);
}

}  // namespace

void SetUpPlaylist() {
  Playlist& list = ThePlaylist();
  CreateEntries();
  LoadPlaylist();
  // Entries saved before their details came in, or whose file changed since,
  // are measured now.
  for (unsigned i = 0, n = EntryCount(); i < n; ++i) {
    KwEntry* e = EntryAt(i);
    if (GetEntryDetails(e).ticks < 0 || EntryFileChanged(e)) MeasureEntry(e);
  }
  FollowEntries();
  list.saveHandler = g_signal_connect(list.entries, "items-changed", G_CALLBACK(SaveAfterChange), nullptr);
}

void TearDownPlaylist() {
  Playlist& list = ThePlaylist();
  if (!list.entries) return;
  StopAdding();
  if (list.saveSource) g_source_remove(list.saveSource);
  list.saveSource = 0;
  SavePlaylist();
  g_signal_handler_disconnect(list.entries, list.saveHandler);
  list.saveHandler = 0;
  DropEntries();
}

std::string PlaylistFilePath() { return ConfigFolder() + "/playlist"; }

bool SavePlaylist() {
  const Playlist& model = ThePlaylist();
  if (!model.entries) return false;
  SavedPlaylist list{model.shuffleOn, model.repeatOn, model.passesPerSong, EntryPosition(model.playingEntry), {}};
  for (unsigned i = 0, n = EntryCount(); i < n; ++i) {
    KwEntry* entry = EntryAt(i);
    const EntryDetails& d = GetEntryDetails(entry);
    list.entries.push_back({EntryPath(entry), d.songName, d.version, d.ticks, d.capped, d.size, d.mtime});
  }
  std::string text = FormatPlaylistText(list);
  std::string folder = ConfigFolder();
  g_mkdir_with_parents(folder.c_str(), 0700);
  // g_file_set_contents writes a temporary file beside it and renames it over.
  GError* error = nullptr;
  bool saved = g_file_set_contents(PlaylistFilePath().c_str(), text.data(), static_cast<gssize>(text.size()), &error);
  if (!saved) {
    Say(std::string("The playlist was not saved: ") + error->message);
    g_error_free(error);
  }
  return saved;
}

void LoadPlaylist() {
  Playlist& model = ThePlaylist();
  std::string path = PlaylistFilePath();
  char* text = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &text, &length, nullptr)) return;
  SavedPlaylist list{model.shuffleOn, model.repeatOn, model.passesPerSong, -1, {}};
  size_t skipped = 0;
  bool good = ParsePlaylistText({text, length}, list, &skipped);
  g_free(text);
  if (!good) {
    // Kept for the user to look at, beside any copy set aside before; what
    // could be read is the list.
    std::string aside;
    std::string why = SetAside(path, aside);
    std::string damaged = skipped == 0 ? "The saved playlist was damaged"
                          : skipped == 1
                              ? "The saved playlist was damaged: 1 line was skipped"
                              : "The saved playlist was damaged: " + std::to_string(skipped) + " lines were skipped";
    if (why.empty()) Say(damaged + "; it was set aside as " + aside);
    else Say(damaged + " and could not be set aside: " + why);
    if (skipped == 0) return;
  }
  model.shuffleOn = list.shuffle;
  model.repeatOn = list.repeat;
  model.passesPerSong = list.passes;
  std::vector<KwEntry*> entries;
  for (const SavedEntry& saved : list.entries) {
    KwEntry* entry = NewEntry(saved.path.c_str());
    SetEntryDetails(entry, {saved.songName, saved.version, saved.ticks, saved.capped, saved.size, saved.mtime});
    entries.push_back(entry);
  }
  SpliceEntries(0, 0, entries.data(), static_cast<unsigned>(entries.size()));
  const int current = list.current;
  if (current >= 0 && static_cast<size_t>(current) < entries.size()) {
    // Marked, not playing: the user starts it.
    model.playingEntry = KW_ENTRY(g_object_ref(entries[static_cast<size_t>(current)]));
  }
  for (KwEntry* e : entries) g_object_unref(e);
}

bool ExportPlaylist(const std::string& path) {
  if (!ThePlaylist().entries) return false;
  std::vector<M3uEntry> entries;
  for (unsigned i = 0, n = EntryCount(); i < n; ++i) {
    KwEntry* entry = EntryAt(i);
    const EntryDetails& d = GetEntryDetails(entry);
    entries.push_back({M3uEntryPath(EntryPath(entry), path), false, M3uSeconds(d.ticks), d.songName});
  }
  const std::string text = M3uText(entries);
  GError* error = nullptr;
  char* name = g_path_get_basename(path.c_str());
  bool written = g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), &error);
  if (written) {
    Say(std::to_string(entries.size()) + (entries.size() == 1 ? " song" : " songs") + " written to " + name);
  } else {
    Say(std::string("The playlist was not exported: ") + error->message);
    g_error_free(error);
  }
  g_free(name);
  return written;
}
