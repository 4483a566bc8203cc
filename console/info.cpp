// kwplay --info: a module's details, without opening audio.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "console_options.h"
#include "kwplay/module.h"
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

}  // namespace

int InfoMain(const ConsoleOptions& options) {
  unsigned char* bytes = nullptr;
  size_t size = 0;
  std::string error;
  if (!LoadModuleImage(options.module, bytes, size, error)) {
    std::fprintf(stderr, "kwplay: %s\n", error.c_str());
    return -1;
  }
  std::unique_ptr<unsigned char, decltype(&std::free)> image(bytes, &std::free);
  std::string tag = VersionTag(bytes, size);
  Module module(bytes, size);
  if (module.Init() != 0) {
    std::fprintf(stderr, "kwplay: %s: Not a recognized module format\n", options.module.c_str());
    return -1;
  }
  SongLength length = MeasureSongLength(module);
  auto centis = static_cast<long long>(length.ticks * 2);  // a tick is 2 centiseconds
  std::printf("File:          %s\n", options.module.c_str());
  std::printf("Version:       %s\n", tag.c_str());
  std::printf("Song name:     %s\n", module.GetSongName());
  std::printf("Steps:         %u\n", module.GetNumSteps());
  std::printf("Patterns:      %u\n", module.GetNumPatterns());
  std::printf("Synth tables:  %u\n", module.GetNumSynthTables());
  std::printf("Song length:   %02lld:%02lld.%02lld (%lld ticks)%s\n", centis / 6000, centis / 100 % 60,
              centis % 100, length.ticks, length.capped ? ", never repeats: capped at one hour" : "");
  std::printf("Instruments:\n");
  for (short n = 1; n <= 15; ++n) {
    char* name = nullptr;
    unsigned short size, repeatStart, repeatLength, volume;
    if (module.GetSampledInstrument(n, name, size, repeatStart, repeatLength, volume)) {
      // A repeat below 3 bytes plays the sample once.
      char loop[32] = "none";
      if (repeatLength > 2) std::snprintf(loop, sizeof loop, "%u+%u", repeatStart, repeatLength);
      std::printf("  %02d: sampled    %-24.24s  length %5u  loop %-11s  volume %u\n", n, name, size, loop,
                  volume & 0xFF);
    } else {
      unsigned short waveLength = 0;
      unsigned char* wave = nullptr;
      unsigned char table = 0, fxSpeed = 0, adsr, lfo, eg, fx, mod;
      module.GetSynthInstrument(n, waveLength, wave);
      module.GetSynthFXData(n, table, fxSpeed);
      module.GetSynthControls(n, adsr, lfo, eg, fx, mod);
      std::printf("  %02d: synthetic  wave table %3u  wave length %5u  volume %3d  groups %s\n", n, table,
                  waveLength, module.GetInstrumentVolume(n), Groups(adsr, lfo, eg, fx, mod).c_str());
    }
  }
  return 0;
}
