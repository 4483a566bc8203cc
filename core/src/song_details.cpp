// SPDX-License-Identifier: MIT
// Reading a module's details, and padding a module cut short in its sound data.
#include "kwplay/song_details.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "kwplay/module.h"
#include "kwplay/module_extent.h"
#include "kwplay/module_version.h"
#include "kwplay/sound_player.h"

namespace {

// Details are read in one pass: the version tag comes from the untouched image, the extent check
// decides whether loading may go on, and a zero-filled copy is loaded and queried for names,
// counts, length and instruments. An image that is short but still playable can be padded with
// zeros, for the copy or in the caller's own buffer. An inexact measurement counts as truncated
// whatever the size. The text helpers turn the same check into messages, and the synth helpers
// turn an instrument's controls into group bits and names.
ImageCheck CheckImage(const unsigned char* image, size_t size, size_t& expected) {
  ImageCheck check;
  ModuleExtent extent = MeasureModuleExtent(image, size);
  expected = size;
  if (!extent.isModule || (extent.exact && size >= extent.expected)) return check;
  check.missing = extent.expected - size;
  check.exact = extent.exact;
  check.state = !extent.exact || size < extent.playable ? ImageState::kTruncated : ImageState::kPadded;
  expected = extent.expected;
  return check;
}

void ReadInstrument(Module& module, short n, InstrumentDetails& instrument) {
  char* name = nullptr;
  unsigned short length, repeatStart, repeatLength, volume;
  instrument.sampled = module.GetSampledInstrument(n, name, length, repeatStart, repeatLength, volume);
  if (instrument.sampled) {
    // A name that fills all 24 bytes has no terminator, so the length is bounded; only the low
    // byte of the volume is kept.
    instrument.sample = {std::string(name, strnlen(name, 24)), length, repeatStart, repeatLength, volume & 0xFFu};
    return;
  }
  unsigned short waveLength = 0;
  unsigned char* wave = nullptr;
  unsigned char table = 0, fxSpeed = 0;
  SynthDetails& synth = instrument.synth;
  module.GetSynthInstrument(n, waveLength, wave);
  module.GetSynthFXData(n, table, fxSpeed);
  module.GetSynthControls(n, synth.adsr, synth.lfo, synth.eg, synth.fx, synth.mod);
  synth.table = table;
  synth.waveLength = waveLength;
  synth.volume = module.GetInstrumentVolume(n);
}

}  // namespace

// The image must come from the malloc family, since it may be reallocated. On success the old
// pointer is dead and both references are updated; the returned check stays padded, so a warning
// can still give the missing count. With 1000 bytes of an expected 1010, bytes 1000 to 1009 become
// zero.
ImageCheck CompleteModuleImage(unsigned char*& image, size_t& size) {
  size_t expected = 0;
  ImageCheck check = CheckImage(image, size, expected);
  if (check.state != ImageState::kPadded) return check;
  auto* grown = static_cast<unsigned char*>(std::realloc(image, expected));
  if (!grown) {
    // A failed realloc leaves the old block valid and still the caller's, so only the verdict
    // changes.
    check.state = ImageState::kTruncated;
    return check;
  }
  std::memset(grown + size, 0, expected - size);
  image = grown;
  size = expected;
  return check;
}

// An inexact check with one byte missing reads "at least 1 byte missing".
std::string MissingText(const ImageCheck& check) {
  return (check.exact ? "" : "at least ") + std::to_string(check.missing) + (check.missing == 1 ? " byte" : " bytes") +
         " missing";
}

std::string CutWarningText(const std::string& name, const ImageCheck& check) {
  return name + " is truncated, " + MissingText(check) + ": played as silence";
}

std::string CutRefusalText(const std::string& name, const ImageCheck& check) {
  return name + ": truncated, " + MissingText(check);
}

std::string TruncatedText(const ImageCheck& check) { return "Module file truncated: " + MissingText(check); }

// The caller's image is never written. Version and cut are filled in even when a later step fails;
// the other fields only once the module has loaded.
DetailsResult ReadSongDetails(const unsigned char* image, size_t size, SongDetails& details) {
  details.version = VersionTag(ReadModuleVersion(image, size));
  size_t expected = 0;
  details.cut = CheckImage(image, size, expected);
  if (details.cut.state == ImageState::kTruncated) return DetailsResult::kTruncated;
  // Loading converts in place: a copy, with room for what a cut image lacks
  // (zero bytes, silence in the file's signed form).
  std::unique_ptr<unsigned char, decltype(&std::free)> copy(
      static_cast<unsigned char*>(std::calloc(expected ? expected : 1, 1)), &std::free);
  // At least one byte is requested, so null can only mean a failed allocation.
  if (!copy) return DetailsResult::kNoMemory;
  if (size) std::memcpy(copy.get(), image, size);
  Module module(copy.get(), expected);
  if (module.Init() != LoadResult::kLoaded) return DetailsResult::kNotModule;
  details.name = module.GetSongName();
  details.steps = module.GetNumSteps();
  details.patterns = module.GetNumPatterns();
  details.synthTables = module.GetNumSynthTables();
  details.length = MeasureSongLength(module);
  details.frames = details.length.ticks * kBlockFrames;
  // Instruments count from 1, the array from 0.
  for (short n = 1; n <= 15; ++n) ReadInstrument(module, n, details.instruments[n - 1]);
  return DetailsResult::kRead;
}

// An FX type outside 1 to 5 sets no bit, even though it isn't zero.
unsigned SynthGroups(const SynthDetails& s) {
  return (s.adsr ? kGroupADSR : 0) | (s.lfo ? kGroupLFO : 0) | (s.eg ? kGroupEG : 0) |
         (s.fx >= 1 && s.fx <= 5 ? kGroupFX : 0) | (s.mod ? kGroupMOD : 0);
}

// The order of the names must match the bit order of the group constants, as bit n picks name n.
std::vector<const char*> GroupList(const SynthDetails& synth) {
  static const char* const names[] = {"ADSR", "LFO", "EG", "FX", "MOD"};
  const unsigned groups = SynthGroups(synth);
  std::vector<const char*> list;
  for (unsigned bit = 0; bit < 5; ++bit)
    if (groups & 1u << bit) list.push_back(names[bit]);
  return list;
}

std::string GroupNames(const SynthDetails& synth) {
  std::string text;
  for (const char* group : GroupList(synth)) {
    if (!text.empty()) text += ' ';
    text += group;
  }
  return text.empty() ? "none" : text;
}
