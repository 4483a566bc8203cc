// SPDX-License-Identifier: MIT
// Reading the chosen file, and starting and stopping the module built over it.
#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop_player.h"
#include "kwplay/module.h"
#include "kwplay/module_file.h"
#include "kwplay/player.h"
#include "kwplay/song_details.h"

unsigned char* memptr = nullptr;
size_t memsize = 0;
Module* themodule = nullptr;

namespace {

std::string refusal;  // why the file read last cannot play, when it is cut short; else empty
std::string warning;  // the padded file's warning; else empty

// A module cut short in its sound data plays with the missing bytes silent, as
// kwplay plays it; one cut before its patterns end stays as read, and loading
// refuses it.
void Complete(const char* path, unsigned char*& image, size_t& size) {
  ImageCheck check = CompleteModuleImage(image, size);
  refusal = check.state == ImageState::kTruncated ? TruncatedText(check) : "";
  char* base = g_path_get_basename(path);
  warning = check.state == ImageState::kPadded ? CutWarningText(base, check) : "";
  g_free(base);
}

}  // namespace

// Every load reads the file afresh; the old image goes first, so a failed load
// leaves memptr null and nothing to free twice.
unsigned char* LoadModule(const char* path) {
  CleanUp();
  memptr = ReadModuleFile(path, memsize);
  if (memptr) Complete(path, memptr, memsize);
  return memptr;
}

int ReplaceModule(const char* path) {
  size_t size = 0;
  unsigned char* image = ReadModuleFile(path, size);
  if (!image) return -1;
  Complete(path, image, size);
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

const char* RefusalText() { return refusal.empty() ? "Not a recognized module format" : refusal.c_str(); }

const std::string& CutWarning() { return warning; }
