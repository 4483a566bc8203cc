// SPDX-License-Identifier: MIT
// What the library tests share: the demo songs' bytes, the core's own stream
// of a song to compare with, and a song handle that closes itself.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kwplay/kwplay.h"

namespace kwtest {

inline const char* const kDemoSongs[] = {"neon_drift.kwm", "pixel_garden.kwm", "harbor_lights.kwm"};

struct SongCloser {
  void operator()(kwplay_song* song) const { kwplay_close(song); }
};
using SongHandle = std::unique_ptr<kwplay_song, SongCloser>;

std::vector<unsigned char> ReadModule(const std::string& path);
std::string DemoPath(const std::string& name);
SongHandle OpenBytes(const std::vector<unsigned char>& bytes);

// The first `frames` frames of the song as the core's detached renderer gives them.
std::vector<signed char> CoreStream(std::vector<unsigned char> image, long long frames, unsigned muteMask = 0);
// Renders until the library reports the end, in pulls of `pull` frames.
std::vector<signed char> RenderAll(kwplay_song* song, int64_t pull = 4096);

}  // namespace kwtest
