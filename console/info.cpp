// SPDX-License-Identifier: MIT
// kwplay --info: modules' details, without opening audio, as text or as JSON.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console_options.h"
#include "kwplay/m3u_list.h"
#include "kwplay/module_archive.h"
#include "kwplay/module_probe.h"
#include "kwplay/module_list.h"
#include "kwplay/printable_text.h"
#include "kwplay/results.h"
#include "kwplay/sound_player.h"
#include "module_image.h"
#include "module_info.h"

namespace {

bool ReadInfo(const std::string& path, ModuleInfo& info) {
  unsigned char* bytes = nullptr;
  size_t size = 0;
  std::string error;
  if (!LoadModuleImage(path, bytes, size, error)) {
    std::fprintf(stderr, "kwplay: %s\n", PrintableText(error).c_str());
    return false;
  }
  std::unique_ptr<unsigned char, decltype(&std::free)> image(bytes, &std::free);
  if (!ReadModuleInfo(path, bytes, size, info)) {
    std::fprintf(stderr, "kwplay: %s: %s\n", PrintableText(path).c_str(), kNotModuleText);
    return false;
  }
  // One pass, as the library measures it; a song capped at 24 hours would
  // take a minute and more, and has no pass to speak of.
  Loudness loudness;
  if (!info.length.capped && MeasureLoudness(bytes, size, info.length.ticks * kBlockFrames, loudness))
    info.loudness = loudness;
  return true;
}

void PrintText(const ModuleInfo& info) {
  auto centis = static_cast<long long>(info.length.ticks * 2);  // a tick is 2 centiseconds
  std::printf("File:          %s\n", PrintableText(info.file).c_str());
  std::printf("Version:       %s\n", PrintableText(info.version).c_str());
  std::printf("Song name:     %s\n", PrintableText(info.name).c_str());
  std::printf("Steps:         %u\n", info.steps);
  std::printf("Patterns:      %u\n", info.patterns);
  std::printf("Synth tables:  %u\n", info.synthTables);
  std::printf("Song length:   %02lld:%02lld.%02lld (%lld ticks)%s\n", centis / 6000, centis / 100 % 60,
              centis % 100, info.length.ticks, info.length.capped ? ", never repeats: capped at 24 hours" : "");
  std::printf("Instruments:\n");
  for (int n = 1; n <= 15; ++n) {
    const InstrumentInfo& instrument = info.instruments[n - 1];
    if (instrument.sampled) {
      const SampledInfo& s = instrument.sample;
      // A repeat below 3 bytes plays the sample once.
      char loop[32] = "none";
      if (s.loopLength > 2) std::snprintf(loop, sizeof loop, "%u+%u", s.loopStart, s.loopLength);
      // Made printable, a name may grow past its 24 bytes: it is shown whole.
      std::printf("  %02d: sampled    %-24s  length %5u  loop %-11s  volume %u\n", n, PrintableText(s.name).c_str(),
                  s.length, loop, s.volume);
    } else {
      const SynthInfo& s = instrument.synth;
      std::printf("  %02d: synthetic  wave table %3u  wave length %5u  volume %3d  groups %s\n", n, s.table,
                  s.waveLength, s.volume, GroupNames(s).c_str());
    }
  }
  // After the lines scripts already read, so none of them moves.
  std::printf("%s", LoudnessLines(info.loudness ? &*info.loudness : nullptr).c_str());
}

// The files named, a folder, an archive or a playlist giving its modules as a list of files does.
std::vector<std::string> InfoFiles(const ConsoleOptions& options, bool& failed) {
  std::vector<std::string> named = options.modules;
  if (named.empty() && !options.module.empty()) named.push_back(options.module);
  std::vector<std::string> files;
  for (const std::string& name : named) {
    std::error_code ec;
    const bool list = std::filesystem::is_directory(name, ec) ||
                      (!LooksLikeModule(name.c_str()) &&
                       (IsM3uFile(name) || ProbePackedFile(name.c_str()) == PackedKind::kArchive));
    if (!list) {
      files.push_back(name);  // loading it tells what is wrong with it
      continue;
    }
    std::vector<ListProblem> problems;
    for (std::string& file : CollectModuleFiles({name}, options.recursive, problems)) files.push_back(std::move(file));
    for (const ListProblem& problem : problems) {
      std::fprintf(stderr, "kwplay: %s: %s\n", PrintableText(problem.path).c_str(), PrintableText(problem.reason).c_str());
      failed = true;
    }
  }
  return files;
}

}  // namespace

int InfoMain(const ConsoleOptions& options) {
  bool failed = false;
  std::vector<ModuleInfo> all;
  bool first = true;
  for (const std::string& file : InfoFiles(options, failed)) {
    auto info = std::make_unique<ModuleInfo>();
    if (!ReadInfo(file, *info)) {
      failed = true;
      continue;
    }
    if (options.json) {
      all.push_back(std::move(*info));
      continue;
    }
    if (!first) std::printf("\n");  // a blank line between modules
    first = false;
    PrintText(*info);
  }
  if (options.json) std::printf("%s\n", InfoJsonText(all).c_str());
  return failed ? -1 : 0;
}
