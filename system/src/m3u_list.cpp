// SPDX-License-Identifier: MIT
// Reading and writing M3U playlists.
#include "kwplay/m3u_list.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// Recognises, reads and writes M3U playlists. On the way in, ReadM3uFile loads a regular file of
// bounded size and hands its text and folder to ParseM3u, which joins relative entries to that
// folder. On the way out, M3uText writes entries as given, and M3uEntryPath shortens a path below
// the playlist's folder so that the same join restores it. A length of -1 stands for unknown in
// both directions, and no state is kept between calls.
bool EndsWith(const std::string& text, const char* ending) {
  const size_t n = std::strlen(ending);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, ending) == 0;
}

bool IsUrl(const std::string& line) {
  const size_t colon = line.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i)
    if (!std::isalnum(static_cast<unsigned char>(line[i])) && line[i] != '+' && line[i] != '-' && line[i] != '.')
      return false;
  return true;
}

// A title or path on one line as a reader keeps it: control characters
// become spaces, and trailing spaces go.
std::string OneLine(const std::string& text) {
  std::string line = text;
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

// A matching ending settles it without opening the file, so even a missing "x.m3u" counts; other
// names are judged by their first bytes.
bool IsM3uFile(const std::string& path) {
  if (EndsWith(path, ".m3u") || EndsWith(path, ".m3u8")) return true;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd == -1) return false;
  struct stat info {};
  char head[10] = {};
  bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ssize_t got = regular ? pread(fd, head, sizeof head, 0) : -1;
  close(fd);
  if (got < 7) return false;
  const char* text = head;
  // The mark takes 3 bytes and the tag 7, so skipping the mark needs all 10 bytes for the compare
  // to stay inside head.
  if (got >= 10 && std::memcmp(head, "\xEF\xBB\xBF", 3) == 0) text += 3;
  return std::memcmp(text, "#EXTM3U", 7) == 0;
}

std::vector<M3uEntry> ParseM3u(const std::string& text, const std::string& folder) {
  std::vector<M3uEntry> entries;
  // Length and title wait here for the next path line, across blank lines and other comments, and
  // are reset once an entry takes them.
  long seconds = -1;
  std::string title;
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '#') {
      if (line.compare(0, 8, "#EXTINF:") == 0) {
        const size_t comma = line.find(',');
        char* after = nullptr;
        const long length = std::strtol(line.c_str() + 8, &after, 10);
        // No digits leave `after` at the start, giving -1: "#EXTINF:215,Song" yields 215 and
        // "Song", "#EXTINF:,Song" yields -1 and "Song".
        seconds = after != line.c_str() + 8 && length >= 0 ? length : -1;
        title = comma == std::string::npos ? "" : line.substr(comma + 1);
      }
      continue;
    }
    M3uEntry entry;
    entry.url = IsUrl(line);
    entry.path = entry.url || line[0] == '/' || folder.empty() ? line : folder + "/" + line;
    entry.seconds = seconds;
    entry.title = title;
    entries.push_back(std::move(entry));
    seconds = -1;
    title.clear();
  }
  return entries;
}

bool ReadM3uFile(const std::string& path, std::vector<M3uEntry>& entries, std::string& reason) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd == -1) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    reason = "not a regular file";
    return false;
  }
  if (static_cast<size_t>(info.st_size) > kMaxPlaylistBytes) {
    close(fd);
    reason = "a playlist larger than 16 MiB";
    return false;
  }
  std::string text(static_cast<size_t>(info.st_size), '\0');
  size_t done = 0;
  // A read may deliver less than asked, so it repeats until the size is reached or the file ends
  // early; the text is then cut to what arrived.
  while (done < text.size()) {
    ssize_t got = read(fd, text.data() + done, text.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  close(fd);
  text.resize(done);
  const size_t slash = path.rfind('/');
  entries = ParseM3u(text, slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash));
  return true;
}

std::string M3uText(const std::vector<M3uEntry>& entries) {
  std::string text = "#EXTM3U\n";
  for (const M3uEntry& entry : entries) {
    text += "#EXTINF:" + std::to_string(entry.seconds < 0 ? -1 : entry.seconds) + "," + OneLine(entry.title) + "\n";
    text += OneLine(entry.path) + "\n";
  }
  return text;
}

std::string M3uEntryPath(const std::string& file, const std::string& playlistPath) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A playlist named without a folder lies in the current one.
  const fs::path parent = fs::path(playlistPath).parent_path();
  std::string folder = (parent.empty() ? fs::current_path(ec) : fs::absolute(parent, ec)).string();
  // The closing slash keeps "/music" from matching "/music2/a.kwm" below.
  if (folder.empty() || folder.back() != '/') folder += '/';
  // Not normalised: a member name may hold "..", which is the archive's, not a folder's.
  const std::string whole = fs::absolute(file, ec).string();
  if (ec) return file;
  return whole.compare(0, folder.size(), folder) == 0 ? whole.substr(folder.size()) : whole;
}

long M3uSeconds(long long ticks) {
  // Rounds to the nearest second at 50 ticks each: 74 ticks give 99 / 50 = 1, 75 give 100 / 50 =
  // 2.
  return ticks < 0 ? -1 : static_cast<long>((ticks + 25) / 50);
}
