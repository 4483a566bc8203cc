// The module's road through the jukebox: file image, Module, Player.
#include "module_control.h"

#include <cstdlib>
#include <cstring>

#include "kwplay/module.h"
#include "kwplay/module_file.h"
#include "kwplay/player.h"

unsigned char* memptr = nullptr;
Module* themodule = nullptr;

namespace {
size_t memsize = 0;  // bytes in memptr
}  // namespace

unsigned char* LoadModule(const char* path) {
  CleanUp();
  memptr = ReadModuleFile(path, memsize);
  return memptr;
}

int KwStartPlayModule() { return StartModule(memptr, memsize, themodule); }

int KwStopPlayModule() { return StopModule(themodule); }

void CleanUp() {
  std::free(memptr);
  memptr = nullptr;
  memsize = 0;
}

bool ReplaceModule(const char* path, int* status) {
  size_t size = 0;
  unsigned char* image = ReadModuleFile(path, size);
  if (!image) return false;
  if (!IsModuleImage(image, size)) {
    std::free(image);
    return false;
  }
  KwStopPlayModule();
  CleanUp();
  memptr = image;
  memsize = size;
  *status = KwStartPlayModule();
  return true;
}
