// SPDX-License-Identifier: MIT
// Loading and rendering the demo songs in modules/ for the golden tests.
#include "demo_song.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "pulled_stream.h"

std::vector<unsigned char> ReadDemoModule(const std::string& name) {
  std::ifstream in(std::string(KW_MODULES_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read modules/" << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<signed char> RenderDemo(std::vector<unsigned char> image, long frames) {
  // Pulls of 1000 frames, so ticks fall in the middle of pulls.
  const std::vector<uint8_t> stream = kwtest::PullStream(image, frames, 1000);
  return {stream.begin(), stream.end()};
}
