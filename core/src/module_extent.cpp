// SPDX-License-Identifier: MIT
// The size a module image's own head and step list call for.
#include "kwplay/module_extent.h"

#include <algorithm>
#include <cstdint>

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

ModuleHeadCheck CheckModuleHead(const unsigned char* image, size_t available, size_t fileLength) {
  ModuleHeadCheck check;
  if (!image) available = 0;
  const size_t known = fileLength ? fileLength : SIZE_MAX;
  auto needMore = [&](size_t bytes) {
    // A file that ends before the bytes that decide is no module it could play.
    if (known >= bytes) {
      check.verdict = HeadVerdict::kNeedMore;
      check.needed = bytes;
    }
    return check;
  };
  if (available < 32) return needMore(32);
  check.extent = MeasureModuleExtent(image, available);
  if (!check.extent.isModule) return check;
  if (available < kHeadBytes) return needMore(kHeadBytes);

  const ModuleVersion version = ReadModuleVersion(image, available);
  const size_t volumeAt = version == ModuleVersion::kV2 ? 25 : 29;  // of a synthetic record
  for (int n = 1; n <= 15; ++n) {
    const unsigned char* record = image + 32 * n;
    if ((record[0] == 0xFF ? record[volumeAt] : record[31]) > 64) check.inRange = false;
  }
  const size_t stepsEnd = kHeadBytes + 16 * size_t{Word(image + 30)};
  for (size_t entry = kHeadBytes; entry + 2 <= std::min(stepsEnd, available); entry += 4)
    if (Word(image + entry) == 0) check.inRange = false;
  if (known < check.extent.playable) return check;
  if (!check.extent.exact) return needMore(stepsEnd);
  check.verdict = HeadVerdict::kModule;
  return check;
}
