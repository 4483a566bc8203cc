// SPDX-License-Identifier: MIT
// Reading a module file and starting and stopping the Module and Player over it.
#include "kwplay/module_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kwplay/default_player.h"
#include "kwplay/module_archive.h"
#include "kwplay/module_version.h"
#include "kwplay/module.h"
#include "kwplay/player.h"

unsigned char* ReadModuleFile(const char* path, size_t& size, ReadFailure& failure, int& error,
                              std::string& reason) {
  auto fail = [&](ReadFailure step, int code) -> unsigned char* {
    failure = step;
    error = code;
    return nullptr;
  };
  // Non-blocking, so a named pipe cannot stall the front end; only regular
  // files go on.
  int fd = open(path, O_RDONLY | O_NONBLOCK);
  if (fd == -1) {
    const int code = errno;
    std::string archive, member;
    if (code != ENOTDIR || !SplitMemberPath(path, archive, member)) return fail(ReadFailure::kOpen, code);
    unsigned char* image = ReadArchiveMember(archive, member, size, reason);
    if (!image) return fail(ReadFailure::kPacked, 0);
    failure = ReadFailure::kNone;
    error = 0;
    return image;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    int code = S_ISREG(info.st_mode) ? errno : 0;
    close(fd);
    return fail(ReadFailure::kNotRegular, code);
  }
  auto bytes = static_cast<size_t>(info.st_size);
  auto* image = static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1));
  if (!image) {
    close(fd);
    return fail(ReadFailure::kAllocate, ENOMEM);
  }
  // One read: a file that shrank meanwhile delivers less than its size.
  ssize_t got = read(fd, image, bytes);
  int code = got < 0 ? errno : 0;
  close(fd);
  if (got < 0 || static_cast<size_t>(got) != bytes) {
    std::free(image);
    return fail(ReadFailure::kRead, code);
  }
  size = bytes;
  failure = ReadFailure::kNone;
  error = 0;
  // A module is taken as it is; anything else may be a compressed module.
  if (ReadModuleVersion(image, bytes) == ModuleVersion::kUnknown &&
      ProbePackedBytes(image, bytes) == PackedKind::kCompressed) {
    size_t inflated = 0;
    unsigned char* inner = InflateCompressed(image, bytes, inflated, reason);
    std::free(image);
    if (!inner) return fail(ReadFailure::kPacked, 0);
    size = inflated;
    return inner;
  }
  return image;
}

unsigned char* ReadModuleFile(const char* path, size_t& size, ReadFailure& failure, int& error) {
  std::string reason;
  return ReadModuleFile(path, size, failure, error, reason);
}

unsigned char* ReadModuleFile(const char* path, size_t& size) {
  ReadFailure failure;
  int error;
  return ReadModuleFile(path, size, failure, error);
}

StartResult StartModule(unsigned char* image, size_t size, Module*& module) {
  if (theplayer || module) return StartResult::kPlaying;
  module = new (std::nothrow) Module(image, size);
  if (!module) {
    std::puts(kNoModuleMemoryText);
    return StartResult::kNoSoundPlayer;
  }
  // Set before Start: the render callback finds the player through it.
  theplayer = NewDevicePlayer(module);
  if (!theplayer) {
    std::puts(kNoPlayerMemoryText);
    delete module;
    module = nullptr;
    return StartResult::kNoSoundPlayer;
  }
  return theplayer->Start();
}

int StopModule(Module*& module) {
  if (!theplayer) return 0;
  delete theplayer;
  delete module;
  theplayer = nullptr;
  module = nullptr;
  return 0;
}

bool IsModuleImage(const unsigned char* image, size_t size) {
  auto* copy = static_cast<unsigned char*>(std::malloc(size ? size : 1));
  if (!copy) return false;
  if (size) std::memcpy(copy, image, size);
  bool known = Module(copy, size).Init() == LoadResult::kLoaded;
  std::free(copy);
  return known;
}
