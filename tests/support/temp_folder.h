// SPDX-License-Identifier: MIT
// Scratch space for tests and benchmarks: a fresh folder of their own under
// the system's temporary folder, gone with everything in it afterwards, and
// whole files written and read in one call.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kwtest {

class TempFolder {
 public:
  // Named PREFIX-XXXXXX; throws when no folder can be made.
  explicit TempFolder(const std::string& prefix = "kwplay-test");
  ~TempFolder();  // removes the folder and everything below it
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return root; }
  // Writes the bytes to NAME inside and returns the file's path.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;

 private:
  std::filesystem::path root;
};

// Writes a whole file; false when it cannot be written.
bool WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// At most `limit` bytes, and never more than the file held when the read
// began, so a file that another process keeps writing cannot hold it up;
// empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path, size_t limit = SIZE_MAX);

// A fixture with a fresh folder for each test, removed after it.
class ScratchFolder : public testing::Test {
 protected:
  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    return scratch.Write(name, bytes);
  }
  static std::vector<uint8_t> ReadFile(const std::filesystem::path& path, size_t limit = SIZE_MAX) {
    return ReadFileBytes(path, limit);
  }

  TempFolder scratch;
  std::filesystem::path dir = scratch.path();
};

}  // namespace kwtest
