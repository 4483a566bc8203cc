// SPDX-License-Identifier: MIT
// The saved playlist target: arbitrary text through the desktop player's
// reader. A text it accepts, written back and read again, gives the same
// settings and entries, and writing that gives the same text. GLib's warnings
// are fatal here: a text that makes GLib complain must be refused first.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "glib_warnings.h"
#include "playlist_text.h"

namespace {

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "playlist_fuzzer: %s\n", what);
  std::abort();
}

bool SameEntry(const SavedEntry& a, const SavedEntry& b) {
  return a.path == b.path && a.songName == b.songName && a.version == b.version && a.ticks == b.ticks &&
         a.capped == b.capped;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool fatal = (MakeGlibWarningsFatal(), true);
  (void)fatal;

  SavedPlaylist first;
  if (!ParsePlaylistText(std::string_view(reinterpret_cast<const char*>(data), size), first)) return 0;
  const std::string text = FormatPlaylistText(first);
  SavedPlaylist second;
  Require(ParsePlaylistText(text, second), "a written list does not read back");
  Require(first.shuffle == second.shuffle && first.repeat == second.repeat && first.passes == second.passes &&
              first.current == second.current,
          "the settings change on the way back");
  Require(first.entries.size() == second.entries.size(), "entries are lost on the way back");
  for (size_t i = 0; i < first.entries.size(); ++i)
    Require(SameEntry(first.entries[i], second.entries[i]), "an entry changes on the way back");
  Require(FormatPlaylistText(second) == text, "the written text changes when written again");
  return 0;
}
