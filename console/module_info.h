// What kwplay --info reports of a module, read from its image once, and the
// JSON text of --info --json. No terminal, no files: the fuzz target calls it too.
// Threading: any thread; it touches no shared state.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kwplay/song_length.h"

struct SampledInfo {
  std::string name;  // bytes as the module holds them, up to 24
  unsigned length, loopStart, loopLength, volume;
};
struct SynthInfo {
  unsigned table, waveLength;
  int volume;
  unsigned char adsr, lfo, eg, fx, mod;  // control bytes; fx is the FX type
};
struct InstrumentInfo {
  bool sampled;
  SampledInfo sample;
  SynthInfo synth;
};
struct ModuleInfo {
  std::string file, version, name;  // file as named, bytes from the file system
  unsigned steps, patterns, synthTables;
  SongLength length;
  InstrumentInfo instruments[15];
};

// Loads a complete image (as LoadModuleImage gives it) and reads its details;
// false when the loader refuses it. The image is the module's working copy.
bool ReadModuleInfo(const std::string& file, unsigned char* image, size_t size, ModuleInfo& info);

// The moving groups of a synthetic instrument for the text form: "ADSR FX" or "none".
std::string GroupNames(const SynthInfo& synth);

// The --info --json document of the modules, without a final newline. Names
// are bytes from the file system and the module: what is not UTF-8 becomes
// U+FFFD, so the document stays valid JSON.
std::string InfoJsonText(const std::vector<ModuleInfo>& modules);
