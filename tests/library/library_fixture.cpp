// SPDX-License-Identifier: MIT
// Demo songs and reference streams for the library tests.
#include "library_fixture.h"

#include <fstream>
#include <iterator>

#include "kwplay/song_stream.h"

namespace kwtest {

// Reads song files into memory and renders them by two routes, the core's SongRenderer and the C
// API, so that tests can compare the streams. Bytes go from DemoPath and ReadModule to OpenBytes
// or CoreStream. Both renders give interleaved stereo, two samples a frame.
std::vector<unsigned char> ReadModule(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string DemoPath(const std::string& name) { return std::string(KW_MODULES_DIR) + "/" + name; }

SongHandle OpenBytes(const std::vector<unsigned char>& bytes) {
  int error = 1;
  SongHandle song(kwplay_open_memory(bytes.data(), bytes.size(), &error));
  EXPECT_EQ(error, KWPLAY_OK) << kwplay_error_message(error);
  return song;
}

// The image is taken by value, so the renderer works on a private copy that outlives it.
std::vector<signed char> CoreStream(std::vector<unsigned char> image, long long frames, unsigned muteMask) {
  SongRenderer renderer(image.data(), image.size());
  EXPECT_EQ(renderer.Start(), StartResult::kPlaying);
  renderer.GetPlayer().SetMuteMask(muteMask);
  std::vector<signed char> out(2 * static_cast<size_t>(frames));
  renderer.Render(out.data(), frames);
  return out;
}

std::vector<signed char> RenderAll(kwplay_song* song, int64_t pull) {
  std::vector<signed char> all, part(2 * static_cast<size_t>(pull));
  for (;;) {
    int64_t got = kwplay_render_s8(song, reinterpret_cast<int8_t*>(part.data()), pull);
    EXPECT_GE(got, 0);
    // A negative result is an error: it fails the check above and still ends the loop.
    if (got <= 0) break;
    all.insert(all.end(), part.begin(), part.begin() + 2 * got);
  }
  return all;
}

}  // namespace kwtest
