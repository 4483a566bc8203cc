// SPDX-License-Identifier: MIT
// Builds module file images of all three versions from a few lines of C++,
// so every test states its fixture where it is used.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kwtest {

enum class Version { kV3, kV2, kZmqv };

struct Cell {
  uint8_t note = 0;
  uint8_t instrument = 0;  // 0..15
  uint8_t command = 0;     // 0..15
  uint8_t param = 0;
};

struct Step {
  std::array<uint16_t, 4> pattern{1, 1, 1, 1};
  std::array<uint8_t, 4> soundTranspose{};
  std::array<uint8_t, 4> transpose{};
};

struct Sampled {
  std::string name;             // at most 24 characters are stored
  std::vector<int8_t> data;     // signed, as in the file; an odd byte is dropped
  uint16_t repeatStart = 0;     // bytes
  uint16_t repeatWords = 0;     // 16-bit words; below 2 plays once
  uint16_t volume = 64;         // the whole stored word
  int lengthWordsOverride = -1; // stores this word count instead of data.size() / 2
};

// Field names as in the current layout; the V.2 writer moves them to their old places.
struct Synth {
  uint8_t waveTable = 0;
  uint16_t waveWords = 16;
  uint8_t adsrControl = 0, adsrTable = 0;
  uint16_t adsrLength = 0;
  uint8_t adsrSpeed = 0;
  uint8_t lfoControl = 0, lfoTable = 0, lfoDepth = 0;
  uint16_t lfoLength = 0;
  uint8_t lfoDelay = 0, lfoSpeed = 0;
  uint8_t egControl = 0, egTable = 0;
  uint16_t egLength = 0;
  uint8_t egDelay = 0, egSpeed = 0;
  uint8_t fxType = 0, fxSpeed = 0, fxDelay = 0;
  uint8_t modControl = 0, modTable = 0, modSpeed = 0, modDelay = 0;
  uint8_t volume = 64;
  uint16_t modLength = 0;
};

using Table = std::array<int8_t, 64>;

class ModuleBuilder {
 public:
  explicit ModuleBuilder(Version version = Version::kV3) : version(version) {}

  ModuleBuilder& Name(const std::string& songName);
  ModuleBuilder& AddStep(const Step& step);
  // Shorthand: one step whose four voices play patterns a, b, c, d.
  ModuleBuilder& AddStep(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
  ModuleBuilder& SetCell(uint16_t pattern, int row, const Cell& cell);
  ModuleBuilder& SetSampled(int number, const Sampled& instrument);
  ModuleBuilder& SetSynth(int number, const Synth& instrument);
  ModuleBuilder& AddTable(const Table& table);
  // Bytes appended after the sample data.
  ModuleBuilder& Trailer(const std::vector<uint8_t>& bytes);

  std::vector<uint8_t> Build() const;

 private:
  Version version;
  std::string name;
  std::vector<Step> steps;
  std::map<uint16_t, std::array<Cell, 16>> patterns;
  std::map<int, Sampled> sampled;
  std::map<int, Synth> synths;
  std::vector<Table> tables;
  std::vector<uint8_t> trailer;
};

// A file image in a heap buffer of exactly the file's size, as a front end
// reads it, so that AddressSanitizer catches any read past its end (a vector
// may hold spare capacity behind its last byte).
class HeapImage {
 public:
  explicit HeapImage(const std::vector<uint8_t>& file);
  unsigned char* data() { return bytes.get(); }
  size_t size() const { return length; }
  // The current contents, to compare before and after a load.
  std::vector<uint8_t> Contents() const;

 private:
  std::unique_ptr<unsigned char[]> bytes;
  size_t length;
};

// Tables often used in tests.
Table SquareTable(int8_t high = 100, int8_t low = -100);
Table RampTable(int8_t from, int step);
Table ConstantTable(int8_t value);

}  // namespace kwtest
