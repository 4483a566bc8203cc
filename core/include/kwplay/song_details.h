// SPDX-License-Identifier: MIT
// What a module file says of itself, read once for every program: the song
// details (kwplay --info, the desktop's Song Details and playlist rows,
// libkwplay), and the padding of a module cut short in its sound data, so all
// of them play and describe such a file alike.
// Threading: any thread; nothing here touches shared state.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kwplay/song_length.h"

// Whether an image holds all its head and step list call for.
enum class ImageState {
  kComplete,   // as long as its head says (or no module at all: the loader refuses it)
  kPadded,     // synth tables or samples cut short: the missing bytes added as silence
  kTruncated,  // cut short before its patterns end: cannot play
};

struct ImageCheck {
  ImageState state = ImageState::kComplete;
  size_t missing = 0;  // bytes the file lacks
  bool exact = true;   // false: at least `missing` bytes (the step list itself is cut)
};

// Measures a malloc'd image and, when only sound data is missing at its end,
// grows it (realloc) with zero bytes, silence in the file's signed form. A
// complete image stays byte for byte as it was; a truncated one (also one that
// could not be grown) is left as it was.
ImageCheck CompleteModuleImage(unsigned char*& image, size_t& size);

// "N bytes missing" or "at least N bytes missing".
std::string MissingText(const ImageCheck& check);
// The warning for a padded image: "NAME is truncated, N bytes missing: played as silence".
std::string CutWarningText(const std::string& name, const ImageCheck& check);
// The refusal of a truncated image, for a line that names the file:
// "NAME: truncated, N bytes missing"; for one that does not: "Module file
// truncated: N bytes missing".
std::string CutRefusalText(const std::string& name, const ImageCheck& check);
std::string TruncatedText(const ImageCheck& check);

struct SampledDetails {
  std::string name;  // bytes as the module holds them, up to 24
  unsigned length, loopStart, loopLength, volume;  // bytes, bytes, bytes, 0..255
};
struct SynthDetails {
  unsigned table, waveLength;  // wave table number, wave bytes
  int volume;
  unsigned char adsr, lfo, eg, fx, mod;  // control bytes; fx is the FX type
};
struct InstrumentDetails {
  bool sampled;
  SampledDetails sample;  // when sampled
  SynthDetails synth;     // when synthetic
};

struct SongDetails {
  std::string version;  // "V.3", "V.2" or "ZMQV", as the file had it before loading
  std::string name;     // up to 26 bytes
  unsigned steps, patterns, synthTables;
  SongLength length;
  long long frames;  // the length in frames: 882 a tick
  ImageCheck cut;    // what the image lacked; kPadded: the details are of the padded module
  InstrumentDetails instruments[15];
};

enum class DetailsResult { kRead, kNotModule, kTruncated, kNoMemory };

// Reads the details of an image as the file holds it: a module cut short in
// its sound data is read padded (details.cut says how much was missing); one
// cut before its patterns end gives kTruncated with details.cut and version
// set. The image is not changed: loading converts a copy. Every read stays
// inside the `size` bytes at image.
DetailsResult ReadSongDetails(const unsigned char* image, size_t size, SongDetails& details);

// The groups that move a synthetic instrument's sound, as bits (ADSR 1, LFO 2,
// EG 4, FX 8, MOD 16): a control byte other than 0, or an FX type that changes
// the wave (types other than 1 to 5 leave it as it is).
constexpr unsigned kGroupADSR = 1, kGroupLFO = 2, kGroupEG = 4, kGroupFX = 8, kGroupMOD = 16;
unsigned SynthGroups(const SynthDetails& synth);
// Their names, in the order of the bits.
std::vector<const char*> GroupList(const SynthDetails& synth);
// The same for the text form: "ADSR FX", or "none".
std::string GroupNames(const SynthDetails& synth);
