// The module's road through the jukebox: file image, Module, Player.
#include "module_control.h"

#include <cstdlib>

#include "kwplay/module_file.h"
#include "kwplay/player.h"

unsigned char* memptr = nullptr;
Module* themodule = nullptr;

namespace {
size_t memsize = 0;  // bytes in memptr
}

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
