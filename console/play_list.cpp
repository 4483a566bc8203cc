// SPDX-License-Identifier: MIT
// kwplay with several files or folders: a play list, song after song.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "console_options.h"
#include "kwplay/default_player.h"
#include "kwplay/device_output.h"
#include "kwplay/module.h"
#include "kwplay/m3u_list.h"
#include "kwplay/module_archive.h"
#include "kwplay/module_probe.h"
#include "kwplay/module_list.h"
#include "kwplay/player.h"
#include "kwplay/printable_text.h"
#include "kwplay/song_length.h"
#include "kwplay/song_stream.h"
#include "module_image.h"
#include "render_span.h"

namespace {

// kNothing: the song ends before it would start (--start at or past --end or its passes).
enum class Outcome { kPlayed, kFailed, kNothing };

struct ListState {
  SongControl control;
  bool noSoundSaid = false;
};

// Loads, starts and plays one file of the list; the user's move comes back in `end`.
Outcome PlayOne(const std::string& path, size_t position, size_t total, const ConsoleOptions& options,
                ListState& state, SongEnd& end) {
  unsigned char* bytes = nullptr;
  size_t size = 0;
  std::string error;
  if (!LoadModuleImage(path, bytes, size, error)) {
    std::fflush(stdout);
    std::fprintf(stderr, "kwplay: %s\n", PrintableText(error).c_str());
    return Outcome::kFailed;
  }
  std::unique_ptr<unsigned char, decltype(&std::free)> image(bytes, &std::free);
  // Each song its own normalising gain, measured before the module converts its bytes.
  if (state.control.stage && !SetNormalizeGain(options, bytes, size, *state.control.stage, error)) {
    std::fflush(stdout);
    std::fprintf(stderr, "kwplay: %s: %s\n", PrintableText(path).c_str(), error.c_str());
    return Outcome::kFailed;
  }
  Module module(bytes, size);
  std::unique_ptr<Player> player(NewDevicePlayer(&module));
  if (!player) throw std::bad_alloc();
  theplayer = player.get();
  struct Release {
    std::unique_ptr<Player>& player;
    ~Release() {
      player.reset();
      theplayer = nullptr;
    }
  } release{player};
  const StartResult started = player->Start();
  if (started == StartResult::kNotModule || started == StartResult::kNoSoundPlayer) {
    std::fflush(stdout);
    std::fprintf(stderr, "kwplay: %s: %s\n", PrintableText(path).c_str(), StartRefusalText(started));
    return Outcome::kFailed;
  }
  SongControl& control = state.control;
  control.startTicks = std::llround(options.start * 50.0);
  if (options.end >= 0.0) {
    control.stopTicks = std::llround(options.end * 50.0);
  } else if (options.loops == 0) {
    control.stopTicks = -1;
  } else {
    control.stopTicks = MeasureSongLength(module).ticks * std::max(options.loops, 1);
  }
  if (control.stopTicks >= 0 && control.stopTicks <= control.startTicks) {
    std::fflush(stdout);
    std::fprintf(stderr, "kwplay: %s: nothing to play: the start is at or past the end\n", PrintableText(path).c_str());
    return Outcome::kNothing;
  }
  const bool sound = started == StartResult::kPlaying;
  if (!sound && !state.noSoundSaid) {
    PrintNoSoundDevice();
    state.noSoundSaid = true;
  }
  if (sound && options.start > 0.0) SeekPlayback(std::llround(options.start * kFramesPerSecond));
  const std::string name = PrintableText(module.GetSongName());
  control.title = "[" + std::to_string(position + 1) + "/" + std::to_string(total) + "] " + name;

  std::printf("Module name: %s \n\n", name.c_str());
  PrintInstruments(module);
  std::printf("\nPress [ENTER] to quit");
  std::fflush(stdout);
  end = WaitForQuit(module, *player, sound, control);
  if (end == SongEnd::kOutputLost) {
    // The reason lives in the output, which stopping frees.
    const char* lost = player->OutputLost();
    std::string reason = lost ? lost : "";
    player->Stop();
    std::printf("\nAudio output lost: %s\n", reason.c_str());
    return Outcome::kPlayed;
  }
  player->Stop();
  std::printf("\n\n");
  return Outcome::kPlayed;
}

}  // namespace

void PrintNoSoundDevice() { std::printf("%s (kwplay --render OUT MODULE writes a file)\n", kNoDeviceText); }

void PrintInstruments(Module& module) {
  for (short n = 1; n <= 15; ++n) {
    char* name = nullptr;
    unsigned short length, repeatStart, repeatLength, volume;
    if (module.GetSampledInstrument(n, name, length, repeatStart, repeatLength, volume))
      std::printf("%02d: %s\n", n, PrintableText(std::string_view(name, strnlen(name, 24))).c_str());
    else
      std::printf("%02d: Synthetic instrument\n", n);
  }
}

bool WantsPlayList(const ConsoleOptions& options) {
  if (options.modules.size() > 1 || options.loops >= 0 || options.end >= 0.0 || options.shuffle || options.repeat)
    return true;
  struct stat info {};
  if (options.modules.empty() || stat(options.modules[0].c_str(), &info) != 0) return false;
  // An archive or a playlist is a list of its modules, as a folder is.
  const char* named = options.modules[0].c_str();
  return S_ISDIR(info.st_mode) ||
         (!LooksLikeModule(named) && (IsM3uFile(named) || ProbePackedFile(named) == PackedKind::kArchive));
}

int PlayListMain(const ConsoleOptions& options, OutputStage& stage) {
  std::vector<ListProblem> problems;
  const std::vector<std::string> files = CollectModuleFiles(options.modules, options.recursive, problems);
  bool failed = !problems.empty();
  std::fflush(stdout);  // the lines come after the banner, also in one pipe
  for (const ListProblem& problem : problems)
    std::fprintf(stderr, "kwplay: %s: %s\n", PrintableText(problem.path).c_str(), PrintableText(problem.reason).c_str());

  ListState state;
  state.control.list = true;
  state.control.patternView = options.pattern;
  state.control.muteMask = options.muteMask;
  state.control.stage = &stage;
  std::vector<size_t> order(files.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::mt19937 random(std::random_device{}());
  if (options.shuffle) std::shuffle(order.begin(), order.end(), random);

  // Files that failed or have nothing to play are passed over from then on.
  std::vector<bool> skip(files.size(), false);
  bool forward = true, playedThisRound = false, playedAny = false;
  size_t at = 0;
  while (at < order.size()) {
    const size_t file = order[at];
    SongEnd end = forward ? SongEnd::kNext : SongEnd::kPrevious;
    if (!skip[file]) {
      const Outcome outcome = PlayOne(files[file], at, order.size(), options, state, end);
      if (outcome == Outcome::kPlayed) {
        playedThisRound = playedAny = true;
      } else {
        skip[file] = true;
        failed = failed || outcome == Outcome::kFailed;
        end = forward ? SongEnd::kNext : SongEnd::kPrevious;
      }
    }
    if (end == SongEnd::kQuit) break;
    if (end == SongEnd::kOutputLost) return -1;  // said in its line; nothing more can be heard
    if (end == SongEnd::kPrevious && at > 0) {
      forward = false;
      --at;
      continue;
    }
    forward = true;  // a move back from the first song goes on from there
    if (end == SongEnd::kPrevious) continue;
    // A round that played nothing would play nothing again: --repeat ends there.
    if (++at == order.size() && options.repeat && playedThisRound) {
      if (options.shuffle) std::shuffle(order.begin(), order.end(), random);
      at = 0;
      playedThisRound = false;
    }
  }
  std::printf("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n*** Goodbye\n\n\n\n\n\n\n\n\n\n");
  // A list of which nothing played (each song's line said why) has failed.
  if (!playedAny) failed = true;
  return failed ? -1 : 0;
}
