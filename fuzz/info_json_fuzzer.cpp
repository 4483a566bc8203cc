// SPDX-License-Identifier: MIT
// The --info --json target: a module image through the engine's song details
// and the console's JSON text of them. The text must parse back and be valid
// UTF-8 whatever bytes the names hold; names that were UTF-8 come back as they were.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "module_info.h"
#include "utf8_check.h"

namespace {

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "info_json_fuzzer: %s\n", what);
  std::abort();
}

// Comes back from the JSON text as it went in, or with U+FFFD for what was not UTF-8.
void RequireName(const nlohmann::json& value, const std::string& name, const char* what) {
  Require(value.is_string(), what);
  if (IsValidUtf8(name)) Require(value.get<std::string>() == name, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The image as the file holds it: the song details read a cut one padded.
  std::vector<ModuleInfo> modules;
  // File names are bytes from the file system too: the song name's, as far as it goes.
  const char* head = reinterpret_cast<const char*>(data);
  const std::string file = size ? std::string(head, strnlen(head, std::min<size_t>(size, 20))) : "";
  auto info = std::make_unique<ModuleInfo>();
  if (ReadModuleInfo("songs/" + file + ".kwm", data, size, *info)) modules.push_back(std::move(*info));

  const std::string text = InfoJsonText(modules);
  Require(IsValidUtf8(text), "the JSON text is not UTF-8");
  nlohmann::json all = nlohmann::json::parse(text, nullptr, false);
  Require(!all.is_discarded(), "the JSON text does not parse");
  Require(all.is_array() && all.size() == modules.size(), "one object per module");
  for (size_t m = 0; m < modules.size(); ++m) {
    const ModuleInfo& info = modules[m];
    const nlohmann::json& one = all[m];
    RequireName(one["file"], info.file, "the file name");
    RequireName(one["name"], info.name, "the song name");
    RequireName(one["version"], info.version, "the version");
    Require(one["steps"] == info.steps && one["length_ticks"] == info.length.ticks, "the numbers");
    const nlohmann::json& instruments = one["instruments"];
    Require(instruments.is_array() && instruments.size() == 15, "fifteen instruments");
    for (int n = 0; n < 15; ++n) {
      if (info.instruments[n].sampled)
        RequireName(instruments[n]["name"], info.instruments[n].sample.name, "an instrument name");
    }
  }
  return 0;
}
