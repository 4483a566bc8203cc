// SPDX-License-Identifier: MIT
// Loading a module image: version check, conversion in place, the region
// layout, and the bounds-checked accessors the replay engine reads through.
#include "kwplay/module.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kwplay/module_extent.h"
#include "kwplay/module_version.h"

namespace {

// Checks a module image, converts it in place and serves bounded reads from it. The image is laid
// out as a 512-byte head, 16 bytes per step, 48 per pattern, 64 per synth table, then the samples.
// Init works out where these regions start and parses the 15 instruments; the cell, table and
// instrument accessors depend on that. Reads outside the image give a neutral value instead of
// failing. The image is borrowed, so it must outlive the Module.
constexpr size_t kHeadBytes = 512;

unsigned short Word(const unsigned char* p) { return static_cast<unsigned short>(p[0] << 8 | p[1]); }

}  // namespace

Module::Module(unsigned char* image, size_t imageLength) : image(image), imageLength(imageLength) {}

Module::~Module() = default;

LoadResult Module::Init() {
  // The name is taken before any check, so a refused image still shows one; a shorter image gives
  // just the bytes it has.
  size_t nameBytes = std::min<size_t>(26, imageLength);
  std::memset(songName, 0, sizeof songName);
  if (image) std::memcpy(songName, image, nameBytes);

  if (!image || imageLength < kHeadBytes) return LoadResult::kNotModule;
  ModuleVersion version = ReadModuleVersion(image, imageLength);
  if (version == ModuleVersion::kUnknown) return LoadResult::kNotModule;

  // Every region must lie inside the image before anything is changed, so a
  // refused image stays as it was.
  ModuleExtent extent = MeasureModuleExtent(image, imageLength);
  if (!extent.isModule || !extent.exact || imageLength < extent.expected) return LoadResult::kNotModule;
  unsigned steps = Word(image + 30);
  // Undoes the sum in MeasureModuleExtent to get the highest pattern number. With 2 steps and a
  // playable size of 688, (688 - 512 - 32) / 48 gives 3.
  unsigned highest = static_cast<unsigned>((extent.playable - kHeadBytes - 16 * size_t{steps}) / 48);

  if (version == ModuleVersion::kZmqv) {
    const unsigned char tag[4] = {'V', '.', '3', 0};
    // The fourth byte clears image[29], the synth table count, so this must precede the read of
    // numSynthTables. It agrees with the extent, which counts no tables for this version.
    std::memcpy(image + 26, tag, 4);
  }
  if (version == ModuleVersion::kV2) ConvertHeader();

  numSynthTables = static_cast<unsigned short>(image[29]);
  numSteps = static_cast<unsigned short>(steps);
  numPatterns = static_cast<unsigned short>(highest);
  stepList = image + kHeadBytes;
  patterns = stepList + 16 * size_t{numSteps};
  // Patterns are numbered from 1, so the highest number is also how many 48-byte blocks to skip.
  synthTables = patterns + 48 * size_t{highest};
  sampleData = synthTables + 64 * size_t{numSynthTables};

  // The converted flag keeps a second Init on the same image from shifting the bytes again, which
  // would undo the first conversion.
  if (numSynthTables != 0 && !converted) ConvertAmigaSample(synthTables, 64 * numSynthTables);
  unsigned char* samplePtr = sampleData;
  // Record 0 is the module's own head, so instrument n sits at 32 * n and is kept at index n - 1.
  for (int n = 1; n <= 15; ++n) {
    Instrument& instrument = instruments[n - 1];
    instrument.Parse(image + 32 * n, samplePtr, synthTables);
    if (!instrument.IsSynthInstr()) {
      if (!converted) ConvertAmigaSample(samplePtr, instrument.GetSampledInstrSize());
      // Samples lie back to back in instrument order and synthetic instruments take no room. With
      // lengths 100, synthetic and 50, the third starts at sampleData + 100. The lengths match
      // those the extent added up, so the walk stays inside the image.
      samplePtr += instrument.GetSampledInstrSize();
    }
  }
  converted = 1;
  return LoadResult::kLoaded;
}

// Rewrites the synthetic records to the layout Instrument::Parse expects; sampled records need no
// change.
void Module::ConvertHeader() {
  // Three bytes only: the next one, image[29], holds the synth table count and must survive.
  std::memcpy(image + 26, "V.3", 3);
  for (int n = 1; n <= 15; ++n) {
    unsigned char* record = image + 32 * n;
    if (record[0] != 0xFF) continue;
    // The fields move within the same 32 bytes, so they are read from a copy. Byte 25, for one, is
    // cleared as MOD control before it is needed as the volume.
    unsigned char old[32];
    std::memcpy(old, record, sizeof old);
    record[14] = old[15];  // LFO delay
    record[15] = old[16];  // LFO speed
    record[16] = old[17];  // EG control
    record[17] = old[18];  // EG table
    record[18] = old[20];  // EG length
    record[19] = old[21];
    record[20] = old[23];  // EG delay
    record[21] = old[24];  // EG speed
    record[22] = 0;        // FX type: none
    record[23] = 1;        // FX speed
    record[24] = 0;        // FX delay
    record[25] = 0;        // MOD control: off
    record[26] = 0;        // MOD table
    record[27] = 1;        // MOD speed
    record[28] = 0;        // MOD delay
    record[29] = old[25];  // volume
    record[30] = 0;        // MOD length
    record[31] = 0;
  }
}

void Module::ConvertAmigaSample(unsigned char* start, int count) {
  // Moves signed bytes to unsigned ones centred on 128: 0x00 becomes 0x80, 0x7F becomes 0xFF and
  // 0x80 becomes 0x00.
  for (int i = 0; i < count; ++i) start[i] = static_cast<unsigned char>(start[i] - 128);
}

char* Module::GetSongName() { return songName; }
unsigned short Module::GetNumSteps() { return numSteps; }
unsigned short Module::GetNumSynthTables() { return numSynthTables; }
unsigned short Module::GetNumPatterns() { return numPatterns; }

// Returns how many bytes lie from p to the image's end, or 0 when p is outside or exactly at the
// end. The addresses are compared as integers because p may not point into the image at all.
size_t Module::BytesFrom(const unsigned char* p) const {
  auto at = reinterpret_cast<uintptr_t>(p);
  auto begin = reinterpret_cast<uintptr_t>(image);
  if (!image || at < begin || at >= begin + imageLength) return 0;
  return begin + imageLength - at;
}

namespace {
// Offset of a read of `width` bytes, or -1 when it would leave the image.
long long Inside(long long offset, int width, size_t length) {
  // For a length of 600 and a width of 2, offset 598 is accepted and 599 gives -1. The signed
  // 64-bit type lets a negative offset be seen as such.
  return offset >= 0 && offset + width <= static_cast<long long>(length) ? offset : -1;
}
}  // namespace

// Each step holds four 4-byte entries, one per voice: pattern word, sound transpose, transpose.
// Step 2, voice 1 is at 512 + 9 * 4 = 548. The limit is the image's end, not the step count, so
// callers keep step in range.
unsigned short Module::GetPattern(unsigned short step, unsigned short voice) {
  long long at = Inside(static_cast<long long>(kHeadBytes) + (4LL * step + voice) * 4, 2, imageLength);
  return at < 0 ? 0 : Word(image + at);
}

unsigned char Module::GetST(unsigned short step, unsigned short voice) {
  long long at = Inside(static_cast<long long>(kHeadBytes) + (4LL * step + voice) * 4 + 2, 1, imageLength);
  return at < 0 ? 0 : image[at];
}

unsigned char Module::GetTR(unsigned short step, unsigned short voice) {
  long long at = Inside(static_cast<long long>(kHeadBytes) + (4LL * step + voice) * 4 + 3, 1, imageLength);
  return at < 0 ? 0 : image[at];
}

// Pattern 0 addresses the 48 bytes just before pattern 1.
#define KW_CELL_BYTE(pattern, row, index)                                                  \
  long long at = patterns ? Inside((patterns - image) + 48LL * (pattern) - 48 + 3LL * (row) + (index), 1, \
                                   imageLength)                                            \
                          : -1;

// A row is 3 bytes, so pattern 2, row 5 starts 48 + 15 = 63 bytes after patterns. Before a
// successful Init patterns is unset and the result is 0.
unsigned char Module::GetNote(unsigned short pattern, unsigned short row) {
  KW_CELL_BYTE(pattern, row, 0)
  return at < 0 ? 0 : image[at];
}

// The second cell byte is shared with the command: 0x3C means instrument 3, command 12.
unsigned char Module::GetInstrument(unsigned short pattern, unsigned short row) {
  KW_CELL_BYTE(pattern, row, 1)
  return at < 0 ? 0 : image[at] >> 4;
}

unsigned char Module::GetFX(unsigned short pattern, unsigned short row) {
  KW_CELL_BYTE(pattern, row, 1)
  return at < 0 ? 0 : image[at] & 0x0F;
}

unsigned char Module::GetFXByte(unsigned short pattern, unsigned short row) {
  KW_CELL_BYTE(pattern, row, 2)
  return at < 0 ? 0 : image[at];
}

#undef KW_CELL_BYTE

// The fallback 128 is the midpoint of the converted bytes. A position past 63 reads on into the
// next table: table 1, position 70 is table 2, position 6.
unsigned char Module::GetTableValue(unsigned char table, unsigned short position) {
  if (!synthTables) return 128;
  long long at = Inside((synthTables - image) + 64LL * table + position, 1, imageLength);
  return at < 0 ? 128 : image[at];
}

// Fills all count bytes of dst whatever p is; those beyond the image become 128, the level of
// silence.
void Module::ReadWave(const unsigned char* p, unsigned char* dst, int count) {
  size_t available = BytesFrom(p);
  for (int i = 0; i < count; ++i) dst[i] = static_cast<size_t>(i) < available ? p[i] : 128;
}

// Numbers start at 1 and 0 means none. Sound transposes can push a number past 15, so callers must
// handle the null.
Instrument* Module::Valid(short instrument) {
  return instrument >= 1 && instrument <= 15 ? &instruments[instrument - 1] : nullptr;
}

int Module::IsSynthInstrument(short instrument) {
  Instrument* in = Valid(instrument);
  return in ? in->IsSynthInstr() : 0;
}

// Gives the lengths as the record states them; the overload with data gives them clipped for
// playback.
int Module::GetSampledInstrument(short instrument, char*& name, unsigned short& length,
                                 unsigned short& repeatStart, unsigned short& repeatLength,
                                 unsigned short& volume) {
  Instrument* in = Valid(instrument);
  if (!in || in->IsSynthInstr()) return 0;
  return in->GetSampledInstr(name, length, repeatStart, repeatLength, volume);
}

int Module::GetSampledInstrument(short instrument, unsigned short& length, unsigned short& repeatStart,
                                 unsigned short& repeatLength, unsigned short& volume,
                                 unsigned char*& data) {
  Instrument* in = Valid(instrument);
  if (!in || in->IsSynthInstr()) return 0;
  // The sample itself lies inside the image (Init checked it); a loop that
  // would run past the image's end is cut to what it holds.
  size_t available = BytesFrom(in->dataStart);
  unsigned short start = in->repeatStart;
  unsigned short loop = in->repeatLength;
  // With 130 bytes available, start 100 and loop 60 leave a loop of 30, while start 200 leaves
  // none.
  if (size_t{start} + loop > available) loop = start < available ? static_cast<unsigned short>(available - start) : 0;
  length = static_cast<unsigned short>(std::min<size_t>(in->sampleLength, available));
  repeatStart = start;
  repeatLength = loop;
  volume = in->sampleVolume;
  data = in->dataStart;
  return 1;
}

int Module::GetSynthInstrument(short instrument, unsigned short& waveLength, unsigned char*& data) {
  Instrument* in = Valid(instrument);
  if (!in || !in->IsSynthInstr()) return 0;
  // The wave table number is not checked against the tables: a wave that would
  // run past the image is cut to what it holds.
  size_t available = BytesFrom(in->dataStart);
  waveLength = static_cast<unsigned short>(std::min<size_t>(in->waveLength, available));
  // With nothing available, data points at the image's end, so a later ReadWave yields only 128s.
  data = available ? in->dataStart : image + imageLength;
  return 1;
}

// Returns from the function that uses it and declares a local, so it has to be the whole body.
// Outputs stay untouched when the result is 0.
#define KW_SYNTH_QUERY(instrument, call)          \
  Instrument* in = Valid(instrument);             \
  if (!in || !in->IsSynthInstr()) return 0;       \
  return in->call;

int Module::GetSynthADSRData(short instrument, unsigned char& table, unsigned short& length,
                             unsigned char& speed) {
  KW_SYNTH_QUERY(instrument, GetSynthADSRData(table, length, speed))
}

int Module::GetSynthLFOData(short instrument, unsigned char& table, unsigned short& length,
                            unsigned char& speed, unsigned char& depth) {
  KW_SYNTH_QUERY(instrument, GetSynthLFOData(table, length, speed, depth))
}

int Module::GetSynthEGData(short instrument, unsigned char& table, unsigned short& length,
                           unsigned char& speed) {
  KW_SYNTH_QUERY(instrument, GetSynthEGData(table, length, speed))
}

int Module::GetSynthFXData(short instrument, unsigned char& waveTable, unsigned char& speed) {
  KW_SYNTH_QUERY(instrument, GetSynthFXData(waveTable, speed))
}

int Module::GetSynthMODData(short instrument, unsigned char& table, unsigned short& length,
                            unsigned char& speed) {
  KW_SYNTH_QUERY(instrument, GetSynthMODData(table, length, speed))
}

int Module::GetSynthControls(short instrument, unsigned char& adsr, unsigned char& lfo,
                             unsigned char& eg, unsigned char& fxType, unsigned char& mod) {
  KW_SYNTH_QUERY(instrument, GetSynthControls(adsr, lfo, eg, fxType, mod))
}

int Module::GetSynthDelays(short instrument, unsigned char& eg, unsigned char& lfo, unsigned char& fx,
                           unsigned char& mod) {
  KW_SYNTH_QUERY(instrument, GetSynthDelays(eg, lfo, fx, mod))
}

#undef KW_SYNTH_QUERY

int Module::GetInstrumentVolume(short instrument) {
  Instrument* in = Valid(instrument);
  return in ? in->GetInstrVolume() : 0;
}
