// SPDX-License-Identifier: MIT
// The song text target: arbitrary text through kwcompose's reader. A text it
// accepts must come out as a module the loader accepts, in every version
// the text allows.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kwplay/module.h"
#include "song_text.h"

namespace {

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "compose_fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (int pass = 0; pass < 3; ++pass) {
    kwcompose::ComposeOptions options;
    options.forceVersion = pass > 0;
    options.version = pass == 1 ? kwtest::Version::kV2 : kwtest::Version::kZmqv;
    std::vector<uint8_t> image;
    kwcompose::ComposeError error;
    std::vector<std::string> warnings;
    if (!kwcompose::ComposeSong(text, options, image, error, &warnings)) {
      Require(!error.message.empty(), "a refused text has no message");
      if (pass == 0) return 0;  // the forced versions only matter for texts that compose
      continue;
    }
    Module module(image.data(), image.size());
    Require(module.Init() == LoadResult::kLoaded, "a composed module does not load");
  }
  return 0;
}
