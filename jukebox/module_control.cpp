// The module's road through the jukebox: file image, Module, Player.
#include "module_control.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kwplay/module.h"
#include "kwplay/module_file.h"
#include "kwplay/player.h"
#include "kwplay/song_details.h"

unsigned char* memptr = nullptr;
Module* themodule = nullptr;

namespace {

size_t memsize = 0;  // bytes in memptr

// A module cut short in its sound data plays with the missing bytes silent, as
// kwplay plays it, with the same warning on standard error; one cut before its
// patterns end is refused there (false).
bool Complete(const char* path, unsigned char*& image, size_t& size) {
  ImageCheck check = CompleteModuleImage(image, size);
  if (check.state == ImageState::kTruncated)
    std::fprintf(stderr, "kwplay-gl: %s\n", CutRefusalText(path, check).c_str());
  if (check.state == ImageState::kPadded)
    std::fprintf(stderr, "kwplay-gl: warning: %s\n", CutWarningText(path, check).c_str());
  return check.state != ImageState::kTruncated;
}

}  // namespace

unsigned char* LoadModule(const char* path) {
  CleanUp();
  memptr = ReadModuleFile(path, memsize);
  if (memptr) Complete(path, memptr, memsize);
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
  if (!Complete(path, image, size) || !IsModuleImage(image, size)) {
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
