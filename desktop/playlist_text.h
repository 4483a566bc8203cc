// SPDX-License-Identifier: MIT
// The saved playlist's text: one line per setting and per entry.
//
//   kwplay playlist 1
//   shuffle 0 | repeat 0 | passes 1 | current 3
//   entry <ticks> <capped> <version> <size> <mtime> <file URI> <song name, C-escaped>
//
// An entry without size and mtime (as lists were saved before) reads with both unknown.
//
// GLib only, no GTK: the playlist fuzz target builds it without the GUI.
// Threading: any thread; it touches no shared state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct SavedEntry {
  std::string path;       // a local file name
  std::string songName;   // bytes as the module holds them
  std::string version;    // "V.3", "V.2" or "ZMQV"; empty while unknown
  long long ticks = -1;   // one pass; -1 while unknown
  bool capped = false;    // the song never repeats within 24 hours
  long long size = -1, mtime = -1;  // the file when it was read; -1 while unknown
};

struct SavedPlaylist {
  bool shuffle = false, repeat = false;
  int passes = 1;     // passes of a song before the next starts (1..99); 0 endless
  int current = -1;   // the marked entry; -1 when none
  std::vector<SavedEntry> entries;
};

// The text as saved. An entry whose path makes no file URI (a relative one) is left out.
std::string FormatPlaylistText(const SavedPlaylist& list);

// Reads a saved text into `list`: settings the text leaves out keep the values
// `list` has, and its entries follow those already there. False when the text
// is damaged: with a wrong header nothing is read; a line that does not read
// whole (a NUL byte included) is skipped, counted in `skippedLines` when
// given, and every good line around it is still read.
bool ParsePlaylistText(std::string_view text, SavedPlaylist& list, size_t* skippedLines = nullptr);
