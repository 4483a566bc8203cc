// SPDX-License-Identifier: MIT
// Temporary folders and whole files.
#include "temp_folder.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace kwtest {

// Creates a unique folder with mkdtemp, removes it with the object, and writes and reads files as
// whole byte vectors.
TempFolder::TempFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so pattern holds the real path only after this call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder " + pattern);
  root = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;  // a test that already removed it is no fault here
  std::filesystem::remove_all(root, ignored);
}

std::string TempFolder::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::filesystem::path file = root / name;
  WriteFileBytes(file, bytes);
  return file.string();
}

bool WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Flushed before the check, so that a failure to write buffered bytes shows in the result.
  return static_cast<bool>(out.flush());
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path, size_t limit) {
  std::error_code ec;
  size_t size = std::min<size_t>(std::filesystem::file_size(path, ec), limit);
  // On an error file_size gives the largest uintmax_t, which min turns into limit; return before a
  // vector gets that size.
  if (ec) return {};
  std::vector<uint8_t> bytes(size);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

}  // namespace kwtest
