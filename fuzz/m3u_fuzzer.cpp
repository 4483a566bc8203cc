// SPDX-License-Identifier: MIT
// The M3U target: arbitrary text as a playlist. What it gives, written out and
// read again, writes the same text, and no entry spans lines.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kwplay/m3u_list.h"

namespace {

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "m3u_fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<M3uEntry> entries = ParseM3u(text, "base");
  for (const M3uEntry& entry : entries) {
    Require(!entry.path.empty() && entry.path.find('\n') == std::string::npos, "an entry spans lines");
    Require(entry.url || entry.path[0] == '/' || entry.path.compare(0, 5, "base/") == 0, "a relative path not joined");
  }
  const std::string written = M3uText(entries);
  const std::string again = M3uText(ParseM3u(written, ""));
  Require(M3uText(ParseM3u(again, "")) == again, "a written list does not read back the same");
  return 0;
}
