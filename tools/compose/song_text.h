// SPDX-License-Identifier: MIT
// Reading a song's text description (instruments, synth tables, patterns and
// steps) and writing it as a module image of any of the three versions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module_builder.h"

namespace kwcompose {

struct ComposeOptions {
  bool forceVersion = false;  // write this version whatever the text says
  kwtest::Version version = kwtest::Version::kV3;
};

struct ComposeError {
  int line = 0;  // 1-based line of the text; 0 when no single line is at fault
  std::string message;
};

// "V3", "V2" or "ZMQV" (any case).
bool ParseVersion(const std::string& text, kwtest::Version& version);

// Turns the text into a module image. On the first fault returns false and
// fills error; warnings collects remarks that do not stop the module.
bool ComposeSong(const std::string& text, const ComposeOptions& options, std::vector<uint8_t>& image,
                 ComposeError& error, std::vector<std::string>* warnings = nullptr);

}  // namespace kwcompose
