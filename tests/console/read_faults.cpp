// SPDX-License-Identifier: MIT
// A test-only stand-in for read(2), preloaded into the console player: the
// first read of a regular file meets the fault KW_TEST_READ_FAULT names.
//   shrink:N  the file is cut to N bytes just before the read
//   vanish    the file is removed just before the read
//   error     the read fails with EIO, as a disk or a network share may
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  using Read = ssize_t (*)(int, void*, size_t);
  static Read real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
  static bool struck = false;
  struct stat info {};
  const char* fault = std::getenv("KW_TEST_READ_FAULT");
  if (struck || !fault || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return real(fd, buffer, count);
  struck = true;
  // The descriptor is read-only: the file is changed through its name.
  char path[4096] = {};
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  if (readlink(link.c_str(), path, sizeof path - 1) <= 0) std::abort();
  if (std::strncmp(fault, "shrink:", 7) == 0) {
    if (truncate(path, std::atol(fault + 7)) != 0) std::abort();
  } else if (std::strcmp(fault, "vanish") == 0) {
    if (unlink(path) != 0) std::abort();
  } else if (std::strcmp(fault, "error") == 0) {
    errno = EIO;
    return -1;
  }
  return real(fd, buffer, count);
}
