// SPDX-License-Identifier: MIT
// M3U and M3U8 playlists, as other players read and write them: a playlist
// read into the entries it names, and a list of modules written as one.
// Threading: any thread; it touches no shared state.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One entry: a path (relative ones already joined to the playlist's folder)
// or a URL, with the #EXTINF length and title when one went before it.
struct M3uEntry {
  std::string path;
  bool url = false;  // "scheme://...": only files are played
  long seconds = -1;  // -1: unknown
  std::string title;
};

// Playlists larger than this are refused: nobody keeps a million songs in one.
inline constexpr size_t kMaxPlaylistBytes = size_t{16} << 20;

// Whether the file is a playlist: named *.m3u or *.m3u8 (any case), or its text
// starts with "#EXTM3U".
bool IsM3uFile(const std::string& path);

// The entries of a playlist's text in their order: comments and blank lines
// skipped, #EXTINF read, a byte-order mark and Windows line ends taken.
std::vector<M3uEntry> ParseM3u(const std::string& text, const std::string& folder);

// Reads the playlist file at path; false with a one-line reason when it
// cannot be read or is too large.
bool ReadM3uFile(const std::string& path, std::vector<M3uEntry>& entries, std::string& reason);

// An extended M3U8 text of the entries (#EXTM3U, then #EXTINF before each path).
std::string M3uText(const std::vector<M3uEntry>& entries);

// How a playlist written at playlistPath names the module file: relative to
// the playlist's folder when the file lies below it, so the folder can move
// with its playlist, else absolute. Every program writes its entries so.
std::string M3uEntryPath(const std::string& file, const std::string& playlistPath);
// A pass of `ticks` (2 centiseconds each) in whole seconds, rounded, as an
// #EXTINF length; -1 when the length is unknown (negative).
long M3uSeconds(long long ticks);
