// SPDX-License-Identifier: MIT
// Reading a module's details for --info, and their JSON form.
#include "module_info.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

// Silence has no integrated loudness: null, as JSON has no infinity.
nlohmann::json LoudnessJson(const ModuleInfo& info) {
  // Null as a whole when nothing was measured, as for a capped song; silence keeps the object and
  // nulls only integrated_lufs.
  if (!info.loudness) return nullptr;
  const Loudness& l = *info.loudness;
  nlohmann::json lufs = nullptr;
  if (std::isfinite(l.integratedLufs)) lufs = l.integratedLufs;
  return {{"integrated_lufs", lufs}, {"sample_peak", l.samplePeak}, {"track_gain_db", l.trackGainDb}};
}

nlohmann::json ToJson(const ModuleInfo& info) {
  nlohmann::json instruments = nlohmann::json::array();
  for (int n = 1; n <= 15; ++n) {
    const InstrumentInfo& instrument = info.instruments[n - 1];
    if (instrument.sampled) {
      const SampledInfo& s = instrument.sample;
      nlohmann::json loop = nullptr;  // a repeat below 3 bytes plays the sample once
      // A length of 2 leaves null; start 0 with length 3 gives an object holding 0 and 3.
      if (s.loopLength > 2) loop = {{"start", s.loopStart}, {"length", s.loopLength}};
      instruments.push_back({{"number", n}, {"kind", "sampled"}, {"name", s.name}, {"length", s.length},
                             {"loop", loop}, {"volume", s.volume}});
    } else {
      const SynthInfo& s = instrument.synth;
      // Made an array explicitly, so that a synth without groups gives [] and not null.
      nlohmann::json groups = nlohmann::json::array();
      for (const char* group : GroupList(s)) groups.push_back(group);
      instruments.push_back({{"number", n}, {"kind", "synthetic"}, {"wave_table", s.table},
                             {"wave_length", s.waveLength}, {"volume", s.volume}, {"groups", groups}});
    }
  }
  // Every inner pair begins with a string, so the library builds an object; its default type sorts
  // the keys, so the order here does not reach the output.
  return {{"file", info.file},
          {"version", info.version},
          {"name", info.name},
          {"steps", info.steps},
          {"patterns", info.patterns},
          {"synth_tables", info.synthTables},
          {"length_seconds", info.length.seconds},
          {"length_ticks", info.length.ticks},
          {"length_capped", info.length.capped},
          {"instruments", instruments},
          {"loudness", LoudnessJson(info)}};
}

}  // namespace

// Leaves the loudness to the caller, which measures it once the length is known. The path is
// stored even when the result is false.
bool ReadModuleInfo(const std::string& file, const unsigned char* image, size_t size, ModuleInfo& info) {
  info.file = file;
  return ReadSongDetails(image, size, info) == DetailsResult::kRead;
}

std::string InfoJsonText(const std::vector<ModuleInfo>& modules) {
  // With no readable module this stays an empty array, so the output is still valid JSON.
  nlohmann::json all = nlohmann::json::array();
  for (const ModuleInfo& info : modules) all.push_back(ToJson(info));
  // Indents by 2 and writes non-ASCII text as it is. Invalid UTF-8 in a name or path becomes
  // U+FFFD; the default strict handler would throw instead.
  return all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}
