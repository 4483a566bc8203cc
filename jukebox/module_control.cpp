// The module's road through the jukebox: file image, Module, Player.
#include "module_control.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "kwplay/module.h"
#include "kwplay/player.h"

unsigned char* memptr = nullptr;
Module* themodule = nullptr;

namespace {
size_t memsize = 0;  // bytes in memptr
}

unsigned char* LoadModule(const char* path) {
  CleanUp();
  int fd = open(path, O_RDONLY);
  if (fd == -1) return nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    close(fd);
    return nullptr;
  }
  auto size = static_cast<size_t>(info.st_size);
  memptr = static_cast<unsigned char*>(std::malloc(size));
  if (!memptr) {
    close(fd);
    return nullptr;
  }
  if (read(fd, memptr, size) != static_cast<ssize_t>(size)) {
    CleanUp();
    close(fd);
    return nullptr;
  }
  memsize = size;
  close(fd);
  return memptr;
}

int KwStartPlayModule() {
  if (theplayer || themodule) return 0;
  themodule = new (std::nothrow) Module(memptr, memsize);
  if (!themodule) {
    std::puts("Failed to allocate memory for Module object");
    return 3;
  }
  // Set before Start: the render callback needs it from the first pull.
  theplayer = new (std::nothrow) Player(themodule, true);
  if (!theplayer) {
    std::puts("Error allocating memory for Player object");
    delete themodule;
    themodule = nullptr;
    return 3;
  }
  return theplayer->Start();
}

int KwStopPlayModule() {
  if (!theplayer) return 0;
  delete theplayer;  // stops the audio output before the module goes
  delete themodule;
  theplayer = nullptr;
  themodule = nullptr;
  return 0;
}

void CleanUp() {
  std::free(memptr);
  memptr = nullptr;
  memsize = 0;
}
