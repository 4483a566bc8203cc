// SPDX-License-Identifier: MIT
// The fast loader target: arbitrary bytes as a module file image, every
// accessor on what the loader accepts, and the song's length measured.
// Microseconds an input, so it runs at the loader's own speed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "kwplay/module.h"
#include "kwplay/song_length.h"
#include "module_reads.h"

namespace {

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "load_fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A heap buffer of exactly the file's size, as the programs read it.
  std::unique_ptr<unsigned char[]> image(new unsigned char[size ? size : 1]);
  if (size) std::memcpy(image.get(), data, size);

  Module module(image.get(), size);
  if (module.Init() != LoadResult::kLoaded) {
    Require(size == 0 || std::memcmp(image.get(), data, size) == 0, "a refused image was changed");
    Require(module.GetNumSteps() == 0, "a refused image has steps");
    return 0;
  }
  ReadEverything(module);
  MeasureSongLength(module);
  // Init may run again on the same module: it decodes again and converts nothing twice.
  std::unique_ptr<unsigned char[]> once(new unsigned char[size]);
  std::memcpy(once.get(), image.get(), size);
  Require(module.Init() == LoadResult::kLoaded, "a second Init refused the image");
  Require(std::memcmp(once.get(), image.get(), size) == 0, "a second Init changed the image");
  return 0;
}
