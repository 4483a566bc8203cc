// SPDX-License-Identifier: MIT
#include "song_folder.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench_songs.h"

namespace fs = std::filesystem;

// Every .kwm file in KW_MODULES_DIR is read into memory once and the two composed songs are added,
// then file i gets song i modulo the list size. Directory order is unspecified, so numbering may
// vary between machines.
int WriteSongFolder(const fs::path& folder, int count) {
  std::vector<std::vector<uint8_t>> songs;
  for (const auto& entry : fs::directory_iterator(KW_MODULES_DIR)) {
    if (entry.path().extension() != ".kwm") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    songs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  songs.push_back(SampledBenchSong());
  songs.push_back(SynthBenchSong());
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "song-%04d.kwm", i);
    // The composed songs keep the divisor above zero; with five songs, song-0007 holds index 2.
    const std::vector<uint8_t>& song = songs[static_cast<size_t>(i) % songs.size()];
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
  }
  return static_cast<int>(songs.size());
}
