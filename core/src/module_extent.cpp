// SPDX-License-Identifier: MIT
// The size a module image's own head and step list call for.
#include "kwplay/module_extent.h"

#include <algorithm>

#include "kwplay/module_version.h"

namespace {

constexpr size_t kHeadBytes = 512;

unsigned Word(const unsigned char* p) { return static_cast<unsigned>(p[0] << 8 | p[1]); }

}  // namespace

ModuleExtent MeasureModuleExtent(const unsigned char* image, size_t length) {
  ModuleExtent extent;
  if (!image) return extent;
  ModuleVersion version = ReadModuleVersion(image, length);
  if (version == ModuleVersion::kUnknown) return extent;
  bool zmqv = version == ModuleVersion::kZmqv;
  extent.isModule = true;
  extent.playable = extent.expected = kHeadBytes;
  // Without the step count nothing past the head can be known.
  if (length < 32) return extent;
  unsigned steps = Word(image + 30);
  if (steps == 0) {
    extent.isModule = false;
    return extent;
  }
  unsigned tables = zmqv || length < 30 ? 0 : image[29];
  // The step list's entries that are there give the least highest pattern.
  size_t stepsEnd = kHeadBytes + 16 * size_t{steps};
  unsigned highest = 0;
  for (size_t entry = kHeadBytes; entry + 2 <= std::min(stepsEnd, length); entry += 4)
    highest = std::max(highest, Word(image + entry));
  extent.playable = stepsEnd + 48 * size_t{highest};
  extent.expected = extent.playable + 64 * size_t{tables};
  // Sample lengths, held in 16 bits as the records are decoded; a record cut
  // off counts as empty.
  for (int n = 1; n <= 15; ++n) {
    size_t record = 32 * size_t(n);
    if (record + 32 > length) break;
    if (image[record] != 0xFF) extent.expected += static_cast<unsigned short>(Word(image + record + 24) * 2);
  }
  extent.exact = length >= stepsEnd;
  return extent;
}
