// SPDX-License-Identifier: MIT
// The archive target: arbitrary bytes as an archive or compressed file,
// listed and every module member read, under small caps. No member read may
// pass the member cap, no list the member count, and every entry must name
// a member of the input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kwplay/module_archive.h"
#include "kwplay/module_list.h"

namespace {

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "archive_fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ArchiveLimits limits;
  limits.memberBytes = 1 << 20;
  limits.members = 64;
  limits.totalBytes = 8 << 20;

  size_t inflated = 0;
  std::string reason;
  if (unsigned char* inner = InflateCompressed(data, size, inflated, reason, limits)) {
    Require(inflated <= limits.memberBytes, "a compressed file inflated past the cap");
    std::free(inner);
  }
  ProbePackedBytes(data, size);

  // The reader works on files: the input as one held in memory.
  int fd = memfd_create("archive", MFD_CLOEXEC);
  if (fd == -1) return 0;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  std::vector<std::string> modules;
  std::vector<ListProblem> problems;
  ListArchiveModules(path, modules, problems, limits);
  Require(modules.size() <= limits.members, "more modules than members read");
  for (const std::string& module : modules) {
    Require(module.compare(0, path.size() + 1, path + "/") == 0, "an entry outside the archive");
    size_t got = 0;
    if (unsigned char* image = ReadArchiveMember(path, module.substr(path.size() + 1), got, reason, limits)) {
      Require(got <= limits.memberBytes, "a member read past the cap");
      std::free(image);
    }
  }
  CloseArchiveCache();
  close(fd);
  return 0;
}
