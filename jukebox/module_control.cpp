// The module's road through the jukebox: file image, Module, Player.
#include "module_control.h"

#include <cstdlib>
#include <cstring>

#include "kwplay/module.h"
#include "kwplay/module_extent.h"
#include "kwplay/module_file.h"
#include "kwplay/player.h"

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

// Why Init refuses an image: a module cut short, with the bytes it lacks, or
// no module at all.
std::string RefusalProblem(const char* path, const unsigned char* image, size_t size) {
  ModuleExtent extent = MeasureModuleExtent(image, size);
  if (!extent.isModule || size >= extent.expected) return std::string(path) + ": Not a recognized module format";
  size_t missing = extent.expected - size;
  return std::string(path) + ": truncated, " + (extent.exact ? "" : "at least ") + std::to_string(missing) +
         (missing == 1 ? " byte" : " bytes") + " missing";
}

std::string StartProblem(const char* path, int status) {
  switch (status) {
    case 0: return "";
    case 1: return std::string(path) + ": Not a recognized module format";
    case 2: return std::string(path) + ": No sound device: nothing will be heard";
    default: return std::string(path) + ": out of memory";
  }
}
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

bool ReplaceModule(const char* path, int* status, std::string& problem) {
  size_t size = 0;
  ReadFailure failure;
  int error = 0;
  unsigned char* image = ReadModuleFile(path, size, failure, error);
  if (!image) {
    problem = ReadProblem(path, failure, error);
    return false;
  }
  if (!IsModuleImage(image, size)) {
    problem = RefusalProblem(path, image, size);
    std::free(image);
    return false;
  }
  KwStopPlayModule();
  CleanUp();
  memptr = image;
  memsize = size;
  *status = KwStartPlayModule();
  problem = StartProblem(path, *status);
  return true;
}
