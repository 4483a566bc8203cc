// The saved playlist: one line per setting and per entry, written to a
// temporary file and renamed over the old one, so a crash never leaves half
// a list. The details are kept too, so a long list shows at once at start.
//
//   kwplay playlist 1
//   shuffle 0 | repeat 0 | passes 1 | current 3
//   entry <ticks> <capped> <version> <file URI> <song name, C-escaped>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "playlist.h"

namespace {

const char kHeader[] = "kwplay playlist 1";

std::string ConfigFolder() {
  const char* config = g_getenv("XDG_CONFIG_HOME");
  if (config && g_path_is_absolute(config)) return std::string(config) + "/kwplay";
  return std::string(g_get_home_dir()) + "/.config/kwplay";
}

// Reads one entry line's fields; false when any is missing or malformed.
bool ParseEntry(const std::string& rest, KwEntry*& entry) {
  std::istringstream in(rest);
  long long ticks;
  int capped;
  std::string version, uri;
  if (!(in >> ticks >> capped >> version >> uri) || ticks < -1 || (capped != 0 && capped != 1)) return false;
  std::string name;
  std::getline(in, name);
  if (!name.empty() && name[0] == ' ') name.erase(0, 1);
  char* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
  if (!path) return false;
  char* unescaped = g_strcompress(name.c_str());
  entry = NewEntry(path);
  EntryDetails details;
  details.ticks = ticks;
  details.capped = capped != 0;
  details.version = version == "-" ? "" : version;
  details.songName = unescaped;
  SetEntryDetails(entry, details);
  g_free(unescaped);
  g_free(path);
  return true;
}

bool ParseList(const char* text, std::vector<KwEntry*>& entries, int& current) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return false;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    size_t space = line.find(' ');
    std::string key = line.substr(0, space), rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "entry") {
      KwEntry* entry = nullptr;
      if (!ParseEntry(rest, entry)) return false;
      entries.push_back(entry);
      continue;
    }
    char* end = nullptr;
    long value = std::strtol(rest.c_str(), &end, 10);
    if (rest.empty() || *end) return false;
    if (key == "shuffle") shuffleOn = value != 0;
    else if (key == "repeat") repeatOn = value != 0;
    else if (key == "passes" && value >= 1 && value <= 99) passesPerSong = static_cast<int>(value);
    else if (key == "current") current = static_cast<int>(value);
    else return false;
  }
  return true;
}

}  // namespace

std::string PlaylistFilePath() { return ConfigFolder() + "/playlist"; }

bool SavePlaylist() {
  if (!playlist) return false;
  std::string text = std::string(kHeader) + "\n";
  text += "shuffle " + std::to_string(shuffleOn) + "\nrepeat " + std::to_string(repeatOn) + "\npasses " +
          std::to_string(passesPerSong) + "\ncurrent " + std::to_string(EntryPosition(playingEntry)) + "\n";
  unsigned n = g_list_model_get_n_items(G_LIST_MODEL(playlist));
  for (unsigned i = 0; i < n; ++i) {
    auto* entry = static_cast<KwEntry*>(g_list_model_get_item(G_LIST_MODEL(playlist), i));
    const EntryDetails& d = GetEntryDetails(entry);
    char* uri = g_filename_to_uri(EntryPath(entry), nullptr, nullptr);
    char* name = g_strescape(d.songName.c_str(), nullptr);
    if (uri) {
      text += "entry " + std::to_string(d.ticks) + " " + std::to_string(d.capped) + " " +
              (d.version.empty() || d.version.find(' ') != std::string::npos ? "-" : d.version) + " " + uri +
              " " + name + "\n";
    }
    g_free(name);
    g_free(uri);
    g_object_unref(entry);
  }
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
  std::vector<KwEntry*> entries;
  int current = -1;
  bool good = std::strlen(text) == length && ParseList(text, entries, current);
  g_free(text);
  if (!good) {
    for (KwEntry* e : entries) g_object_unref(e);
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
  g_list_store_splice(playlist, 0, 0, reinterpret_cast<gpointer*>(entries.data()), static_cast<guint>(entries.size()));
  if (current >= 0 && static_cast<size_t>(current) < entries.size()) {
    // Marked, not playing: the user starts it.
    playingEntry = KW_ENTRY(g_object_ref(entries[static_cast<size_t>(current)]));
  }
  for (KwEntry* e : entries) g_object_unref(e);
}
