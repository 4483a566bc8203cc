// The saved playlist (its text: playlist_text.h), written to a temporary file
// and renamed over the old one, so a crash never leaves half a list. The
// details are kept too, so a long list shows at once at start.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "playlist.h"
#include "playlist_text.h"

namespace {

std::string ConfigFolder() {
  const char* config = g_getenv("XDG_CONFIG_HOME");
  if (config && g_path_is_absolute(config)) return std::string(config) + "/kwplay";
  return std::string(g_get_home_dir()) + "/.config/kwplay";
}

}  // namespace

std::string PlaylistFilePath() { return ConfigFolder() + "/playlist"; }

bool SavePlaylist() {
  if (!playlist) return false;
  SavedPlaylist list{shuffleOn, repeatOn, passesPerSong, EntryPosition(playingEntry), {}};
  unsigned n = g_list_model_get_n_items(G_LIST_MODEL(playlist));
  for (unsigned i = 0; i < n; ++i) {
    auto* entry = static_cast<KwEntry*>(g_list_model_get_item(G_LIST_MODEL(playlist), i));
    const EntryDetails& d = GetEntryDetails(entry);
    list.entries.push_back({EntryPath(entry), d.songName, d.version, d.ticks, d.capped});
    g_object_unref(entry);
  }
  std::string text = FormatPlaylistText(list);
  std::string folder = ConfigFolder();
  g_mkdir_with_parents(folder.c_str(), 0700);
  // g_file_set_contents writes a temporary file beside it and renames it over.
  GError* error = nullptr;
  bool saved = g_file_set_contents(PlaylistFilePath().c_str(), text.data(), static_cast<gssize>(text.size()), &error);
  if (!saved) {
    ShowMessage(std::string("The playlist was not saved: ") + error->message);
    g_error_free(error);
  }
  return saved;
}

void LoadPlaylist() {
  std::string path = PlaylistFilePath();
  char* text = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &text, &length, nullptr)) return;
  SavedPlaylist list{shuffleOn, repeatOn, passesPerSong, -1, {}};
  bool good = ParsePlaylistText({text, length}, list);
  g_free(text);
  if (!good) {
    shuffleOn = repeatOn = false;
    passesPerSong = 1;
    // Kept for the user to look at; the list starts empty.
    std::string aside = path + ".damaged";
    if (std::rename(path.c_str(), aside.c_str()) == 0)
      ShowMessage("The saved playlist was damaged; it was set aside as " + aside);
    else
      ShowMessage("The saved playlist was damaged and could not be set aside: " + std::string(std::strerror(errno)));
    return;
  }
  shuffleOn = list.shuffle;
  repeatOn = list.repeat;
  passesPerSong = list.passes;
  std::vector<KwEntry*> entries;
  for (const SavedEntry& saved : list.entries) {
    KwEntry* entry = NewEntry(saved.path.c_str());
    SetEntryDetails(entry, {saved.songName, saved.version, saved.ticks, saved.capped});
    entries.push_back(entry);
  }
  g_list_store_splice(playlist, 0, 0, reinterpret_cast<gpointer*>(entries.data()), static_cast<guint>(entries.size()));
  const int current = list.current;
  if (current >= 0 && static_cast<size_t>(current) < entries.size()) {
    // Marked, not playing: the user starts it.
    playingEntry = KW_ENTRY(g_object_ref(entries[static_cast<size_t>(current)]));
  }
  for (KwEntry* e : entries) g_object_unref(e);
}
