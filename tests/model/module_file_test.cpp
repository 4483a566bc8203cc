// Reading a module file whole for the windowed front ends: only regular files,
// read in full; a folder or a named pipe is refused at once, never waited on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kwplay/module_file.h"

namespace fs = std::filesystem;

TEST(ReadModuleFile, RegularFilesOnly) {
  fs::path dir = fs::temp_directory_path() / ("kwplay-read-" + std::to_string(getpid()));
  fs::create_directories(dir);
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

  for (const char* name : {"missing.kwm", ".", "pipe"}) {
    SCOPED_TRACE(name);
    size = 7;
    EXPECT_EQ(ReadModuleFile((dir / name).c_str(), size), nullptr);
    EXPECT_EQ(size, 7u);
  }
  fs::remove_all(dir);
}
