// SPDX-License-Identifier: MIT
// The module test by content: size and version tag.
#include "kwplay/module_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kwplay/module_version.h"

// Tells a module by content: a regular file, long enough, whose first 30 bytes give a version
// ReadModuleVersion knows.
bool LooksLikeModule(const char* path) {
  // Without O_NONBLOCK, opening a named pipe would wait for a writer before fstat could refuse it.
  int fd = open(path, O_RDONLY | O_NONBLOCK);
  if (fd == -1) return false;
  struct stat info {};
  unsigned char head[30];
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= kModuleHeadBytes &&
            pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
  close(fd);
  if (!ok) return false;
  return ReadModuleVersion(head, sizeof head) != ModuleVersion::kUnknown;
}
