// SPDX-License-Identifier: MIT
// The module file's version tag, read in one place: the loader, the extent,
// the probe, the song details and the fuzz helpers all ask this reader.
// Threading: any thread; it only reads the bytes given.
#pragma once

#include <cstddef>
#include <cstring>

enum class ModuleVersion { kUnknown, kV3, kV2, kZmqv };

// "ZMQV" fills bytes 26 to 29; "V.3" and "V.2" take bytes 26 to 28, byte 29
// being their synth-table count. Reads nothing outside the `size` bytes at image.
inline ModuleVersion ReadModuleVersion(const unsigned char* image, size_t size) {
  auto has = [&](const char* tag, size_t length) {
    return image && size >= 26 + length && std::memcmp(image + 26, tag, length) == 0;
  };
  if (has("ZMQV", 4)) return ModuleVersion::kZmqv;
  if (has("V.3", 3)) return ModuleVersion::kV3;
  if (has("V.2", 3)) return ModuleVersion::kV2;
  return ModuleVersion::kUnknown;
}

// The tag as the file spells it; "" for an unknown one.
inline const char* VersionTag(ModuleVersion version) {
  switch (version) {
    case ModuleVersion::kV3: return "V.3";
    case ModuleVersion::kV2: return "V.2";
    case ModuleVersion::kZmqv: return "ZMQV";
    default: return "";
  }
}
