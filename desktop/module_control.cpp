// Reading the chosen file, and starting and stopping the module built over it.
#include <cstdlib>
#include <cstring>

#include "desktop_player.h"
#include "kwplay/module.h"
#include "kwplay/module_file.h"
#include "kwplay/player.h"

unsigned char* memptr = nullptr;
size_t memsize = 0;
Module* themodule = nullptr;

// Every load reads the file afresh; the old image goes first, so a failed load
// leaves memptr null and nothing to free twice.
unsigned char* LoadModule(const char* path) {
  CleanUp();
  memptr = ReadModuleFile(path, memsize);
  return memptr;
}

int ReplaceModule(const char* path) {
  size_t size = 0;
  unsigned char* image = ReadModuleFile(path, size);
  if (!image) return -1;
  if (!IsModuleImage(image, size)) {
    std::free(image);
    return 1;
  }
  KwStopPlayModule();
  CleanUp();
  memptr = image;
  memsize = size;
  return 0;
}

int KwStartPlayModule(void* image) {
  return StartModule(static_cast<unsigned char*>(image), memsize, themodule);
}

// The player goes first: its sound player stops and closes the output before
// anything the audio thread reads is freed. The image stays for the next Play.
int KwStopPlayModule() { return StopModule(themodule); }

void CleanUp() {
  std::free(memptr);
  memptr = nullptr;
  memsize = 0;
}
