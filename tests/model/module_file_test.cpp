// SPDX-License-Identifier: MIT
// Reading a module file whole for the windowed front ends: only regular files,
// read in full; a folder or a named pipe is refused at once, never waited on,
// and the refusal says which step failed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kwplay/module_file.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

TEST(ReadModuleFile, RegularFilesOnly) {
  kwtest::TempFolder scratch("kwplay-read");
  const fs::path& dir = scratch.path();
  std::ofstream(dir / "song.kwm", std::ios::binary) << "0123456789";
  std::ofstream(dir / "empty.kwm", std::ios::binary);
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);

  size_t size = 99;
  unsigned char* image = ReadModuleFile((dir / "song.kwm").c_str(), size);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(image[9], '9');
  std::free(image);

  image = ReadModuleFile((dir / "empty.kwm").c_str(), size);
  ASSERT_NE(image, nullptr);  // read in full: 0 of 0 bytes; the loader refuses it later
  EXPECT_EQ(size, 0u);
  std::free(image);

  struct Case { const char* name; ReadFailure failure; int error; };
  const Case cases[] = {
      {"missing.kwm", ReadFailure::kOpen, ENOENT}, {".", ReadFailure::kNotRegular, 0}, {"pipe", ReadFailure::kNotRegular, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size = 7;
    EXPECT_EQ(ReadModuleFile((dir / c.name).c_str(), size), nullptr);
    EXPECT_EQ(size, 7u);
    ReadFailure failure = ReadFailure::kNone;
    int error = -1;
    EXPECT_EQ(ReadModuleFile((dir / c.name).c_str(), size, failure, error), nullptr);
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(error, c.error);
  }
}
