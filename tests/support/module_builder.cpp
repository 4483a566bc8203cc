// SPDX-License-Identifier: MIT
// Writing module images: head, step list, patterns, synth tables, samples.
#include "module_builder.h"

#include <algorithm>
#include <cstring>

namespace kwtest {

namespace {
// Collects a song's parts and lays them out as one module image. The setters only store and return
// the builder, so calls chain in any order; Build then writes a 512-byte head, the steps, the
// patterns, the tables, the sample data and the trailer, back to back. Words go out high byte
// first. The helpers at the end make 64-entry tables and an exactly sized heap copy of an image.
void PutWord(std::vector<uint8_t>& out, size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value >> 8);
  out[at + 1] = static_cast<uint8_t>(value & 0xFF);
}
}  // namespace

ModuleBuilder& ModuleBuilder::Name(const std::string& songName) {
  name = songName;
  return *this;
}

ModuleBuilder& ModuleBuilder::AddStep(const Step& step) {
  steps.push_back(step);
  return *this;
}

ModuleBuilder& ModuleBuilder::AddStep(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  Step step;
  step.pattern = {a, b, c, d};
  return AddStep(step);
}

ModuleBuilder& ModuleBuilder::SetCell(uint16_t pattern, int row, const Cell& cell) {
  patterns[pattern][row] = cell;
  return *this;
}

ModuleBuilder& ModuleBuilder::SetSampled(int number, const Sampled& instrument) {
  // A number is either sampled or synth, and the later call wins; Build looks at the sampled ones
  // first, so a leftover there would hide a synth.
  synths.erase(number);
  sampled[number] = instrument;
  return *this;
}

ModuleBuilder& ModuleBuilder::SetSynth(int number, const Synth& instrument) {
  sampled.erase(number);
  synths[number] = instrument;
  return *this;
}

ModuleBuilder& ModuleBuilder::AddTable(const Table& table) {
  tables.push_back(table);
  return *this;
}

ModuleBuilder& ModuleBuilder::Trailer(const std::vector<uint8_t>& bytes) {
  trailer = bytes;
  return *this;
}

std::vector<uint8_t> ModuleBuilder::Build() const {
  // Sixteen slots of 32 bytes: slot 0 takes the song's name, version tag and step count, slots 1
  // to 15 the instruments. Whatever isn't written stays zero.
  std::vector<uint8_t> out(512, 0);
  std::memcpy(out.data(), name.data(), std::min<size_t>(26, name.size()));
  // This version's four-letter tag covers byte 29, where the others keep the table count, so added
  // tables are left out.
  size_t numTables = version == Version::kZmqv ? 0 : tables.size();
  if (version == Version::kZmqv) {
    std::memcpy(out.data() + 26, "ZMQV", 4);
  } else {
    std::memcpy(out.data() + 26, version == Version::kV2 ? "V.2" : "V.3", 3);
    out[29] = static_cast<uint8_t>(numTables);
  }
  PutWord(out, 30, static_cast<uint16_t>(steps.size()));

  for (int n = 1; n <= 15; ++n) {
    size_t at = 32 * static_cast<size_t>(n);
    if (auto s = sampled.find(n); s != sampled.end()) {
      const Sampled& in = s->second;
      std::memcpy(out.data() + at, in.name.data(), std::min<size_t>(24, in.name.size()));
      // The override changes only the length the head claims; the sample bytes written further
      // down still follow the data, so the two can be made to disagree.
      uint16_t words = in.lengthWordsOverride >= 0 ? static_cast<uint16_t>(in.lengthWordsOverride)
                                                   : static_cast<uint16_t>(in.data.size() / 2);
      PutWord(out, at + 24, words);
      PutWord(out, at + 26, in.repeatStart);
      PutWord(out, at + 28, in.repeatWords);
      PutWord(out, at + 30, in.volume);
    } else if (auto y = synths.find(n); y != synths.end()) {
      const Synth& in = y->second;
      uint8_t* r = out.data() + at;
      // Sets a synth slot apart from a sampled one, whose name starts at this byte.
      r[0] = 0xFF;
      r[1] = in.waveTable;
      PutWord(out, at + 2, in.waveWords);
      r[4] = in.adsrControl;
      r[5] = in.adsrTable;
      PutWord(out, at + 6, in.adsrLength);
      r[8] = in.adsrSpeed;
      r[9] = in.lfoControl;
      r[10] = in.lfoTable;
      r[11] = in.lfoDepth;
      PutWord(out, at + 12, in.lfoLength);
      if (version == Version::kV2) {
        // Bytes that carry nothing in this version get a marker, to show they are dropped.
        r[14] = r[19] = r[22] = 0xEE;
        for (int i = 26; i < 32; ++i) r[i] = 0xEE;
        r[15] = in.lfoDelay;
        r[16] = in.lfoSpeed;
        r[17] = in.egControl;
        r[18] = in.egTable;
        PutWord(out, at + 20, in.egLength);
        r[23] = in.egDelay;
        r[24] = in.egSpeed;
        r[25] = in.volume;
      } else {
        // Every version but V.2 gets this layout. Without V.2's unused byte 14 the LFO delay sits
        // one byte earlier, and the room after the EG fields holds the fx and mod ones, which
        // moves the volume from 25 to 29.
        r[14] = in.lfoDelay;
        r[15] = in.lfoSpeed;
        r[16] = in.egControl;
        r[17] = in.egTable;
        PutWord(out, at + 18, in.egLength);
        r[20] = in.egDelay;
        r[21] = in.egSpeed;
        r[22] = in.fxType;
        r[23] = in.fxSpeed;
        r[24] = in.fxDelay;
        r[25] = in.modControl;
        r[26] = in.modTable;
        r[27] = in.modSpeed;
        r[28] = in.modDelay;
        r[29] = in.volume;
        PutWord(out, at + 30, in.modLength);
      }
    } else {
      // An empty sampled slot: no name, no data.
    }
  }

  uint16_t highest = 0;
  for (const Step& step : steps) {
    for (int v = 0; v < 4; ++v) {
      size_t at = out.size();
      out.resize(at + 4);
      PutWord(out, at, step.pattern[v]);
      out[at + 2] = step.soundTranspose[v];
      out[at + 3] = step.transpose[v];
      highest = std::max(highest, step.pattern[v]);
    }
  }
  // Patterns count from 1 and have no numbers in the image, so each one up to the highest used in
  // a step must be there. Steps naming only 1 and 3 still give three patterns of 48 bytes, with
  // default cells for those never set; a pattern above the highest is not written.
  for (uint16_t p = 1; p <= highest; ++p) {
    auto found = patterns.find(p);
    for (int row = 0; row < 16; ++row) {
      Cell cell = found != patterns.end() ? found->second[row] : Cell{};
      out.push_back(cell.note);
      // Instrument in the high four bits, command in the low four: instrument 1 with command 2
      // gives 0x12.
      out.push_back(static_cast<uint8_t>(cell.instrument << 4 | (cell.command & 0x0F)));
      out.push_back(cell.param);
    }
  }
  for (size_t t = 0; t < numTables; ++t)
    for (int8_t b : tables[t]) out.push_back(static_cast<uint8_t>(b));
  // Samples follow in instrument order, whatever order they were set in, with nothing between
  // them.
  for (int n = 1; n <= 15; ++n) {
    auto s = sampled.find(n);
    if (s == sampled.end()) continue;
    // Lengths are counted in words, so an odd last byte is dropped: 65 bytes give 64, matching the
    // 32 words in the head.
    size_t bytes = s->second.data.size() / 2 * 2;
    for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(s->second.data[i]));
  }
  out.insert(out.end(), trailer.begin(), trailer.end());
  return out;
}

// The block is exactly as long as the file, with no spare capacity as a vector may have, so a read
// past the end leaves the allocation.
HeapImage::HeapImage(const std::vector<uint8_t>& file)
    : bytes(new unsigned char[file.size()]), length(file.size()) {
  std::copy(file.begin(), file.end(), bytes.get());
}

std::vector<uint8_t> HeapImage::Contents() const { return {bytes.get(), bytes.get() + length}; }

Table SquareTable(int8_t high, int8_t low) {
  Table t{};
  // Two periods of 32 entries: high at 0 to 15 and 32 to 47, low elsewhere.
  for (int i = 0; i < 64; ++i) t[i] = (i % 32) < 16 ? high : low;
  return t;
}

Table RampTable(int8_t from, int step) {
  Table t{};
  // The sum is an int cut to eight bits: from -128, step 4 ends at 124, but step 5 reaches 127 at
  // entry 51 and wraps to -124 at the next.
  for (int i = 0; i < 64; ++i) t[i] = static_cast<int8_t>(from + step * i);
  return t;
}

Table ConstantTable(int8_t value) {
  Table t{};
  t.fill(value);
  return t;
}

}  // namespace kwtest
