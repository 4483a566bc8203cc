// SPDX-License-Identifier: MIT
// What kwplay --info reports of a module (the engine's song details and the
// file as named), and the JSON text of --info --json. No terminal, no files:
// the fuzz target calls it too.
// Threading: any thread; it touches no shared state.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kwplay/loudness.h"
#include "kwplay/song_details.h"

using SampledInfo = SampledDetails;
using SynthInfo = SynthDetails;
using InstrumentInfo = InstrumentDetails;
struct ModuleInfo : SongDetails {
  std::string file;  // as named, bytes from the file system
  // One pass's loudness; absent when not measured (a song that never repeats
  // has no pass to measure, and the fuzz target measures nothing).
  std::optional<Loudness> loudness;
};

// Reads the details of an image (a module cut short in its sound data is read
// padded, as LoadModuleImage gives it); false when the loader refuses it or it
// is cut before its patterns end. The image is not changed.
bool ReadModuleInfo(const std::string& file, const unsigned char* image, size_t size, ModuleInfo& info);

// The --info --json document of the modules, without a final newline. Names
// are bytes from the file system and the module: what is not UTF-8 becomes
// U+FFFD, so the document stays valid JSON.
std::string InfoJsonText(const std::vector<ModuleInfo>& modules);
