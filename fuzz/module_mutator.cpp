// SPDX-License-Identifier: MIT
// The engine target's mutator: mutates one region of a module image at a
// time (head and instruments, step list, patterns, synth tables, samples and
// the steering bytes at the end) and then repairs the numbers that place the
// regions, so nearly every mutated input still loads and reaches the engine.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "kwplay/module_version.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

constexpr size_t kHead = 512;

unsigned Word(const uint8_t* p) { return static_cast<unsigned>(p[0] << 8 | p[1]); }
void PutWord(uint8_t* p, unsigned value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}

bool IsZmqv(const uint8_t* data, size_t size) { return ReadModuleVersion(data, size) == ModuleVersion::kZmqv; }

// Brings the tag, the step count, the pattern numbers, the table count and
// the sample lengths within what the image holds, as the loader checks them.
size_t Repair(uint8_t* data, size_t size, size_t maxSize) {
  if (size < kHead + 16) {
    if (maxSize < kHead + 16) return size;
    std::memset(data + size, 0, kHead + 16 - size);
    size = kHead + 16;
  }
  if (ReadModuleVersion(data, size) == ModuleVersion::kUnknown)
    std::memcpy(data + 26, "V.3", 3);
  size_t room = size - kHead;
  unsigned steps = std::clamp<unsigned>(Word(data + 30), 1, static_cast<unsigned>(std::min<size_t>(room / 16, 65535)));
  PutWord(data + 30, steps);
  room -= 16 * size_t{steps};

  const unsigned most = static_cast<unsigned>(std::min<size_t>(room / 48, 65535));
  unsigned highest = 0;
  for (size_t entry = kHead; entry < kHead + 16 * size_t{steps}; entry += 4) {
    unsigned pattern = Word(data + entry);
    if (pattern > most) PutWord(data + entry, pattern = pattern % (most + 1));
    highest = std::max(highest, pattern);
  }
  room -= 48 * size_t{highest};

  if (!IsZmqv(data, size)) {
    data[29] = static_cast<uint8_t>(std::min<size_t>(data[29], room / 64));
    room -= 64 * size_t{data[29]};
  }
  for (int n = 1; n <= 15; ++n) {
    uint8_t* record = data + 32 * n;
    if (record[0] == 0xFF) continue;
    size_t bytes = static_cast<uint16_t>(Word(record + 24) * 2);
    if (bytes > room) {
      bytes = room & ~size_t{1};
      PutWord(record + 24, static_cast<unsigned>(std::min<size_t>(bytes / 2, 32767)));
      bytes = static_cast<uint16_t>(Word(record + 24) * 2);
    }
    room -= bytes;
  }
  return size;
}

// Where the regions lie, as far as the image's own numbers place them.
std::vector<size_t> Bounds(const uint8_t* data, size_t size) {
  std::vector<size_t> bounds = {0, kHead};
  size_t at = kHead + 16 * size_t{Word(data + 30)};
  bounds.push_back(std::min(at, size));
  unsigned highest = 0;
  for (size_t entry = kHead; entry + 2 <= std::min(at, size); entry += 4) highest = std::max(highest, Word(data + entry));
  at += 48 * size_t{highest};
  bounds.push_back(std::min(at, size));
  at += IsZmqv(data, size) ? 0 : 64 * size_t{data[29]};
  bounds.push_back(std::min(at, size));
  bounds.push_back(size >= 8 ? size - 8 : size);
  bounds.push_back(size);
  for (size_t i = 1; i < bounds.size(); ++i) bounds[i] = std::max(bounds[i], bounds[i - 1]);
  return bounds;
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
  std::minstd_rand random(seed);
  if (size < kHead + 16 || random() % 8 == 0) {
    // Now and then the whole image, so regions can grow, shrink and move.
    return Repair(data, LLVMFuzzerMutate(data, size, maxSize), maxSize);
  }
  std::vector<size_t> bounds = Bounds(data, size);
  size_t region = random() % (bounds.size() - 1);
  for (int tries = 0; tries < 6 && bounds[region + 1] == bounds[region]; ++tries) region = random() % (bounds.size() - 1);
  const size_t begin = bounds[region], length = bounds[region + 1] - begin;
  if (length == 0) return Repair(data, LLVMFuzzerMutate(data, size, maxSize), maxSize);
  // In place: a region never grows here, and what a mutation drops keeps its old bytes.
  std::vector<uint8_t> part(data + begin, data + begin + length);
  size_t kept = LLVMFuzzerMutate(part.data(), length, length);
  std::memcpy(data + begin, part.data(), kept);
  return Repair(data, size, maxSize);
}
