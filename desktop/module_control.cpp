// Reading the chosen file, and starting and stopping the module built over it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "desktop_player.h"
#include "kwplay/module.h"
#include "kwplay/player.h"

unsigned char* memptr = nullptr;
size_t memsize = 0;
Module* themodule = nullptr;

// Every load reads the file afresh; the old image goes first, so a failed load
// leaves memptr null and nothing to free twice.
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
  // One read: a folder, or a file that shrank, delivers less than its size.
  ssize_t got = read(fd, memptr, size);
  close(fd);
  if (got < 0 || static_cast<size_t>(got) < size) {
    CleanUp();
    return nullptr;
  }
  memsize = size;
  return memptr;
}

int KwStartPlayModule(void* image) {
  if (theplayer || themodule) return 0;
  themodule = new (std::nothrow) Module(static_cast<unsigned char*>(image), memsize);
  if (!themodule) {
    std::puts("Failed to allocate memory for Module object");
    return 3;
  }
  // Set before Start: the render callback finds the player through it.
  theplayer = new (std::nothrow) Player(themodule, true);
  if (!theplayer) {
    std::puts("Error allocating memory for Player object");
    delete themodule;
    themodule = nullptr;
    return 3;
  }
  return theplayer->Start();
}

// The player goes first: its sound player stops and closes the output before
// anything the audio thread reads is freed. The image stays for the next Play.
int KwStopPlayModule() {
  if (!theplayer) return 0;
  delete theplayer;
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
