// SPDX-License-Identifier: MIT
// The console player's module file image: reading it without ever waiting on
// a pipe, and a module cut short at its sound data filled up with silence
// (CompleteModuleImage, from the engine's song details).
#pragma once

#include <cstddef>
#include <string>

#include "kwplay/song_details.h"

// Reads and completes the module file for --info and --render; false with a
// line to print after "kwplay: " when the file cannot be read or is cut short
// before its sound data. A padded image gives its warning line on standard error.
bool LoadModuleImage(const std::string& path, unsigned char*& image, size_t& size, std::string& message);
