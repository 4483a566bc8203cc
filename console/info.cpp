// kwplay --info: modules' details, without opening audio, as text or as JSON.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "console_options.h"
#include "kwplay/module.h"
#include "kwplay/module_list.h"
#include "kwplay/song_length.h"
#include "module_image.h"

namespace {

std::string VersionTag(const unsigned char* image, size_t size) {
  const char* text = reinterpret_cast<const char*>(image);
  if (size >= 30 && std::memcmp(text + 26, "ZMQV", 4) == 0) return "ZMQV";
  if (size >= 29) return std::string(text + 26, 3);
  return "";
}

// The groups that move the sound: a control byte other than 0, or an FX type
// that changes the wave.
std::string Groups(unsigned char adsr, unsigned char lfo, unsigned char eg, unsigned char fx, unsigned char mod) {
  std::string groups;
  auto add = [&](bool on, const char* name) {
    if (!on) return;
    if (!groups.empty()) groups += ' ';
    groups += name;
  };
  add(adsr, "ADSR");
  add(lfo, "LFO");
  add(eg, "EG");
  add(fx >= 1 && fx <= 5, "FX");  // other types leave the wave as it is
  add(mod, "MOD");
  return groups.empty() ? "none" : groups;
}

// The groups that move the sound, as names for JSON.
nlohmann::json GroupList(unsigned char adsr, unsigned char lfo, unsigned char eg, unsigned char fx, unsigned char mod) {
  nlohmann::json groups = nlohmann::json::array();
  if (adsr) groups.push_back("ADSR");
  if (lfo) groups.push_back("LFO");
  if (eg) groups.push_back("EG");
  if (fx >= 1 && fx <= 5) groups.push_back("FX");
  if (mod) groups.push_back("MOD");
  return groups;
}

// What --info reports of one module, read once for both forms.
struct SampledInfo {
  std::string name;
  unsigned length, loopStart, loopLength, volume;
};
struct SynthInfo {
  unsigned table, waveLength;
  int volume;
  unsigned char adsr, lfo, eg, fx, mod;
};
struct InstrumentInfo {
  bool sampled;
  SampledInfo sample;
  SynthInfo synth;
};
struct ModuleInfo {
  std::string file, version, name;
  unsigned steps, patterns, synthTables;
  SongLength length;
  InstrumentInfo instruments[15];
};

bool ReadInfo(const std::string& path, ModuleInfo& info) {
  unsigned char* bytes = nullptr;
  size_t size = 0;
  std::string error;
  if (!LoadModuleImage(path, bytes, size, error)) {
    std::fprintf(stderr, "kwplay: %s\n", error.c_str());
    return false;
  }
  std::unique_ptr<unsigned char, decltype(&std::free)> image(bytes, &std::free);
  info.file = path;
  info.version = VersionTag(bytes, size);
  Module module(bytes, size);
  if (module.Init() != 0) {
    std::fprintf(stderr, "kwplay: %s: Not a recognized module format\n", path.c_str());
    return false;
  }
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

void PrintText(const ModuleInfo& info) {
  auto centis = static_cast<long long>(info.length.ticks * 2);  // a tick is 2 centiseconds
  std::printf("File:          %s\n", info.file.c_str());
  std::printf("Version:       %s\n", info.version.c_str());
  std::printf("Song name:     %s\n", info.name.c_str());
  std::printf("Steps:         %u\n", info.steps);
  std::printf("Patterns:      %u\n", info.patterns);
  std::printf("Synth tables:  %u\n", info.synthTables);
  std::printf("Song length:   %02lld:%02lld.%02lld (%lld ticks)%s\n", centis / 6000, centis / 100 % 60,
              centis % 100, info.length.ticks, info.length.capped ? ", never repeats: capped at one hour" : "");
  std::printf("Instruments:\n");
  for (int n = 1; n <= 15; ++n) {
    const InstrumentInfo& instrument = info.instruments[n - 1];
    if (instrument.sampled) {
      const SampledInfo& s = instrument.sample;
      // A repeat below 3 bytes plays the sample once.
      char loop[32] = "none";
      if (s.loopLength > 2) std::snprintf(loop, sizeof loop, "%u+%u", s.loopStart, s.loopLength);
      std::printf("  %02d: sampled    %-24.24s  length %5u  loop %-11s  volume %u\n", n, s.name.c_str(), s.length,
                  loop, s.volume);
    } else {
      const SynthInfo& s = instrument.synth;
      std::printf("  %02d: synthetic  wave table %3u  wave length %5u  volume %3d  groups %s\n", n, s.table,
                  s.waveLength, s.volume, Groups(s.adsr, s.lfo, s.eg, s.fx, s.mod).c_str());
    }
  }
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
      instruments.push_back({{"number", n}, {"kind", "synthetic"}, {"wave_table", s.table},
                             {"wave_length", s.waveLength}, {"volume", s.volume},
                             {"groups", GroupList(s.adsr, s.lfo, s.eg, s.fx, s.mod)}});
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

// The files named, a folder giving its modules as a list of files does.
std::vector<std::string> InfoFiles(const ConsoleOptions& options, bool& failed) {
  std::vector<std::string> named = options.modules;
  if (named.empty() && !options.module.empty()) named.push_back(options.module);
  std::vector<std::string> files;
  for (const std::string& name : named) {
    std::error_code ec;
    if (!std::filesystem::is_directory(name, ec)) {
      files.push_back(name);  // loading it tells what is wrong with it
      continue;
    }
    std::vector<ListProblem> problems;
    for (std::string& file : CollectModuleFiles({name}, options.recursive, problems)) files.push_back(std::move(file));
    for (const ListProblem& problem : problems) {
      std::fprintf(stderr, "kwplay: %s: %s\n", problem.path.c_str(), problem.reason.c_str());
      failed = true;
    }
  }
  return files;
}

}  // namespace

int InfoMain(const ConsoleOptions& options) {
  bool failed = false;
  nlohmann::json all = nlohmann::json::array();
  bool first = true;
  for (const std::string& file : InfoFiles(options, failed)) {
    auto info = std::make_unique<ModuleInfo>();
    if (!ReadInfo(file, *info)) {
      failed = true;
      continue;
    }
    if (options.json) {
      all.push_back(ToJson(*info));
      continue;
    }
    if (!first) std::printf("\n");  // a blank line between modules
    first = false;
    PrintText(*info);
  }
  // Names are bytes from the file system and the module: what is not UTF-8
  // becomes U+FFFD, so the document stays valid JSON.
  if (options.json)
    std::printf("%s\n", all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return failed ? -1 : 0;
}
