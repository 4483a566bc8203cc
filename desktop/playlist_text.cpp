// SPDX-License-Identifier: MIT
// Writing and reading the saved playlist's text.
#include "playlist_text.h"

#include <glib.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace {

const char kHeader[] = "kwplay playlist 1";

// A token the reader takes back as it is: nothing that splits it or ends the text.
bool IsPlainToken(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (c == '\0' || std::isspace(c)) return false;
  return true;
}

// g_strcompress stops, with a warning, at a backslash that escapes nothing:
// the name was cut, so the line is damaged.
bool EndsInLoneBackslash(const std::string& escaped) {
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '\\') continue;
    if (i + 1 == escaped.size()) return true;
    ++i;
  }
  return false;
}

// Reads one entry line's fields; false when any is missing or malformed.
bool ParseEntry(const std::string& rest, SavedEntry& entry) {
  std::istringstream in(rest);
  long long ticks;
  int capped;
  std::string version, uri;
  if (!(in >> ticks >> capped >> version >> uri) || ticks < -1 || (capped != 0 && capped != 1)) return false;
  long long size = -1, mtime = -1;
  if (uri.rfind("file:", 0) != 0) {
    // The file's size and time come before its URI.
    char* end = nullptr;
    size = std::strtoll(uri.c_str(), &end, 10);
    if (uri.empty() || *end || size < -1 || !(in >> mtime >> uri)) return false;
  }
  std::string name;
  std::getline(in, name);
  if (!name.empty() && name[0] == ' ') name.erase(0, 1);
  if (EndsInLoneBackslash(name)) return false;
  char* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
  if (!path) return false;
  char* unescaped = g_strcompress(name.c_str());
  entry.path = path;
  entry.ticks = ticks;
  entry.capped = capped != 0;
  entry.size = size;
  entry.mtime = mtime;
  entry.version = version == "-" ? "" : version;
  entry.songName = unescaped;
  g_free(unescaped);
  g_free(path);
  return true;
}

// Reads one line after the header into `list`; false, with `list` untouched,
// when it does not read whole.
bool ParseLine(const std::string& line, SavedPlaylist& list) {
  if (line.find('\0') != std::string::npos) return false;
  size_t space = line.find(' ');
  std::string key = line.substr(0, space), rest = space == std::string::npos ? "" : line.substr(space + 1);
  if (key == "entry") {
    SavedEntry entry;
    if (!ParseEntry(rest, entry)) return false;
    list.entries.push_back(std::move(entry));
    return true;
  }
  char* end = nullptr;
  long value = std::strtol(rest.c_str(), &end, 10);
  if (rest.empty() || *end) return false;
  if (key == "shuffle") list.shuffle = value != 0;
  else if (key == "repeat") list.repeat = value != 0;
  else if (key == "passes" && value >= 0 && value <= 99) list.passes = static_cast<int>(value);
  else if (key == "current") list.current = static_cast<int>(value);
  else return false;
  return true;
}

}  // namespace

std::string FormatPlaylistText(const SavedPlaylist& list) {
  std::string text = std::string(kHeader) + "\n";
  text += "shuffle " + std::to_string(list.shuffle) + "\nrepeat " + std::to_string(list.repeat) + "\npasses " +
          std::to_string(list.passes) + "\ncurrent " + std::to_string(list.current) + "\n";
  for (const SavedEntry& entry : list.entries) {
    char* uri = g_filename_to_uri(entry.path.c_str(), nullptr, nullptr);
    char* name = g_strescape(entry.songName.c_str(), nullptr);
    if (uri) {
      text += "entry " + std::to_string(entry.ticks) + " " + std::to_string(entry.capped) + " " +
              (IsPlainToken(entry.version) ? entry.version : "-") + " " + std::to_string(entry.size) + " " +
              std::to_string(entry.mtime) + " " + uri + " " + name + "\n";
    }
    g_free(name);
    g_free(uri);
  }
  return text;
}

bool ParsePlaylistText(std::string_view text, SavedPlaylist& list, size_t* skippedLines) {
  size_t skipped = 0;
  std::istringstream in{std::string(text)};
  std::string line;
  if (!std::getline(in, line) || line != kHeader) {
    if (skippedLines) *skippedLines = 0;
    return false;
  }
  // One bad line costs that line only: the good ones around it are the user's list.
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (!ParseLine(line, list)) ++skipped;
  }
  if (skippedLines) *skippedLines = skipped;
  return skipped == 0;
}
