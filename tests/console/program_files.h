// SPDX-License-Identifier: MIT
// What the program tests share: the program's path, a scratch folder, files
// written into it, and the banner every plain run begins with.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kwtest {

inline const std::string kKwplay = KWPLAY_PROGRAM;

// A fresh folder for one test, removed afterwards.
class ScratchFolder : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "kwplay-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::filesystem::path path = dir / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  // At most `limit` bytes, and never more than the file held when the read
  // began, so a file that another process keeps writing cannot hold it up.
  static std::vector<uint8_t> ReadFile(const std::filesystem::path& path, size_t limit = SIZE_MAX) {
    std::error_code ec;
    size_t size = std::min<size_t>(std::filesystem::file_size(path, ec), limit);
    if (ec) return {};
    std::vector<uint8_t> bytes(size);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
  }

  std::filesystem::path dir;
};

// Checks the two banner lines (the credits clause after the title is free
// text on the same line) and returns what the program printed after them.
inline std::string AfterBanner(const std::string& out) {
  const std::string title = "\nKwPlay for Mac OS-X";
  const std::string rule = "\n--------------------------------------------\n\n";
  size_t end = out.find('\n', title.size());
  if (out.compare(0, title.size(), title) != 0 || end == std::string::npos || out.compare(end, rule.size(), rule) != 0) {
    ADD_FAILURE() << "no banner in:\n" << out;
    return out;
  }
  return out.substr(end + rule.size());
}

}  // namespace kwtest
