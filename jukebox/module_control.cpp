// SPDX-License-Identifier: MIT
// The module's road through the jukebox: file image, Module, Player.
#include "module_control.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kwplay/device_output.h"
#include "kwplay/module.h"
#include "kwplay/module_extent.h"
#include "kwplay/module_file.h"
#include "kwplay/player.h"
#include "kwplay/printable_text.h"
#include "kwplay/song_details.h"

unsigned char* memptr = nullptr;
Module* themodule = nullptr;

namespace {

size_t memsize = 0;  // bytes in memptr

// The console's words for a file it cannot read.
std::string ReadProblem(const char* path, ReadFailure failure, int error) {
  const char* why = failure == ReadFailure::kNotRegular ? "not a regular file"
                    : error != 0                        ? std::strerror(error)
                                                        : "the file changed while it was read";
  return std::string("cannot read ") + path + ": " + why;
}

std::string StartProblem(const char* path, StartResult status) {
  switch (status) {
    case StartResult::kPlaying: return "";
    case StartResult::kNoOutput: return std::string(path) + ": " + kNoDeviceText;
    case StartResult::kNotModule:
    case StartResult::kNoSoundPlayer: break;
  }
  return std::string(path) + ": " + StartRefusalText(status);
}

}  // namespace

unsigned char* LoadModule(const char* path) {
  CleanUp();
  memptr = ReadModuleFile(path, memsize);
  if (!memptr) return nullptr;
  // A module cut short in its sound data plays with the missing bytes silent;
  // one cut before its patterns end is then refused by the loader.
  ImageCheck check = CompleteModuleImage(memptr, memsize);
  if (check.state == ImageState::kTruncated)
    std::fprintf(stderr, "kwplay-gl: %s\n", PrintableText(CutRefusalText(path, check)).c_str());
  if (check.state == ImageState::kPadded)
    std::fprintf(stderr, "kwplay-gl: warning: %s\n", PrintableText(CutWarningText(path, check)).c_str());
  return memptr;
}

StartResult KwStartPlayModule() { return StartModule(memptr, memsize, themodule); }

int KwStopPlayModule() { return StopModule(themodule); }

void CleanUp() {
  std::free(memptr);
  memptr = nullptr;
  memsize = 0;
}

bool ReplaceModule(const char* path, StartResult* status, std::string& problem) {
  size_t size = 0;
  ReadFailure failure;
  int error = 0;
  unsigned char* image = ReadModuleFile(path, size, failure, error);
  if (!image) {
    problem = ReadProblem(path, failure, error);
    return false;
  }
  // A module cut short in its sound data plays with the missing bytes silent,
  // as kwplay plays it, with the same warning; one cut before its patterns end
  // is refused with the bytes it lacks.
  ImageCheck check = CompleteModuleImage(image, size);
  if (check.state == ImageState::kTruncated) {
    problem = CutRefusalText(path, check);
  } else if (!IsModuleImage(image, size)) {
    problem = std::string(path) + ": " + kNotModuleText;
  }
  if (!problem.empty()) {
    std::free(image);
    return false;
  }
  KwStopPlayModule();
  CleanUp();
  memptr = image;
  memsize = size;
  *status = KwStartPlayModule();
  problem = StartProblem(path, *status);
  if (problem.empty() && check.state == ImageState::kPadded) problem = "warning: " + CutWarningText(path, check);
  return true;
}
