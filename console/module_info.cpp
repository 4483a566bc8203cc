// Reading a module's details for --info, and their JSON form.
#include "module_info.h"

#include <cstring>

#include <nlohmann/json.hpp>

#include "kwplay/module.h"

namespace {

std::string VersionTag(const unsigned char* image, size_t size) {
  const char* text = reinterpret_cast<const char*>(image);
  if (size >= 30 && std::memcmp(text + 26, "ZMQV", 4) == 0) return "ZMQV";
  if (size >= 29) return std::string(text + 26, 3);
  return "";
}

// The groups that move the sound: a control byte other than 0, or an FX type
// that changes the wave (other types leave the wave as it is).
std::vector<const char*> Groups(const SynthInfo& s) {
  std::vector<const char*> groups;
  if (s.adsr) groups.push_back("ADSR");
  if (s.lfo) groups.push_back("LFO");
  if (s.eg) groups.push_back("EG");
  if (s.fx >= 1 && s.fx <= 5) groups.push_back("FX");
  if (s.mod) groups.push_back("MOD");
  return groups;
}

nlohmann::json ToJson(const ModuleInfo& info) {
  nlohmann::json instruments = nlohmann::json::array();
  for (int n = 1; n <= 15; ++n) {
    const InstrumentInfo& instrument = info.instruments[n - 1];
    if (instrument.sampled) {
      const SampledInfo& s = instrument.sample;
      nlohmann::json loop = nullptr;  // a repeat below 3 bytes plays the sample once
      if (s.loopLength > 2) loop = {{"start", s.loopStart}, {"length", s.loopLength}};
      instruments.push_back({{"number", n}, {"kind", "sampled"}, {"name", s.name}, {"length", s.length},
                             {"loop", loop}, {"volume", s.volume}});
    } else {
      const SynthInfo& s = instrument.synth;
      nlohmann::json groups = nlohmann::json::array();
      for (const char* group : Groups(s)) groups.push_back(group);
      instruments.push_back({{"number", n}, {"kind", "synthetic"}, {"wave_table", s.table},
                             {"wave_length", s.waveLength}, {"volume", s.volume}, {"groups", groups}});
    }
  }
  return {{"file", info.file},
          {"version", info.version},
          {"name", info.name},
          {"steps", info.steps},
          {"patterns", info.patterns},
          {"synth_tables", info.synthTables},
          {"length_seconds", info.length.seconds},
          {"length_ticks", info.length.ticks},
          {"length_capped", info.length.capped},
          {"instruments", instruments}};
}

}  // namespace

bool ReadModuleInfo(const std::string& file, unsigned char* image, size_t size, ModuleInfo& info) {
  info.file = file;
  info.version = VersionTag(image, size);
  Module module(image, size);
  if (module.Init() != 0) return false;
  info.name = module.GetSongName();
  info.steps = module.GetNumSteps();
  info.patterns = module.GetNumPatterns();
  info.synthTables = module.GetNumSynthTables();
  info.length = MeasureSongLength(module);
  for (short n = 1; n <= 15; ++n) {
    InstrumentInfo& instrument = info.instruments[n - 1];
    char* name = nullptr;
    unsigned short length, repeatStart, repeatLength, volume;
    instrument.sampled = module.GetSampledInstrument(n, name, length, repeatStart, repeatLength, volume);
    if (instrument.sampled) {
      instrument.sample = {std::string(name, strnlen(name, 24)), length, repeatStart, repeatLength, volume & 0xFFu};
    } else {
      unsigned short waveLength = 0;
      unsigned char* wave = nullptr;
      unsigned char table = 0, fxSpeed = 0;
      SynthInfo& synth = instrument.synth;
      module.GetSynthInstrument(n, waveLength, wave);
      module.GetSynthFXData(n, table, fxSpeed);
      module.GetSynthControls(n, synth.adsr, synth.lfo, synth.eg, synth.fx, synth.mod);
      synth.table = table;
      synth.waveLength = waveLength;
      synth.volume = module.GetInstrumentVolume(n);
    }
  }
  return true;
}

std::string GroupNames(const SynthInfo& synth) {
  std::string names;
  for (const char* group : Groups(synth)) {
    if (!names.empty()) names += ' ';
    names += group;
  }
  return names.empty() ? "none" : names;
}

std::string InfoJsonText(const std::vector<ModuleInfo>& modules) {
  nlohmann::json all = nlohmann::json::array();
  for (const ModuleInfo& info : modules) all.push_back(ToJson(info));
  return all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}
