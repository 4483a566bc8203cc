// SPDX-License-Identifier: MIT
// The soak: a day of audio per song through the song renderer, with random
// seeks, mutes and step moves, run by hand (never by the test command).
//
// Per song, a reference renderer plays the day straight through. A second
// renderer, the one under test, spends each round on random work (plays a
// while, mutes voices, moves steps, seeks back to a random earlier frame and
// plays on) and then seeks to where the reference stands; from there both
// play the round's stretch under the same mute mask and must give the same
// bytes, so every frame of the day is checked against the uninterrupted
// stream. Every 64th backward seek is also checked against a fresh renderer
// seeking to the same frame. The resident memory is sampled every round: over
// the day it may grow only by the saved states a forward run leaves (one
// every 250 ticks, within 2 KiB each with the vector's spare room); then a
// thousand more rounds of seeks, mutes, step moves and play inside the day,
// which save nothing new, must leave it where it was.
//
//   soak [--hours H] [--seed N] [MODULE...]
// With no modules: the demo songs and the two benchmark songs.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench_songs.h"
#include "kwplay/song_stream.h"
#include "kwplay/sound_player.h"

namespace {

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string Clock(long long frames) {
  long long s = frames / kFramesPerSecond;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

struct Totals {
  long long seeks = 0, checkedSeeks = 0, stepMoves = 0, muteChanges = 0, frames = 0;
};

// Renders `frames` frames in pulls of random sizes.
void Pull(SongRenderer& renderer, std::vector<signed char>& out, long long frames, std::mt19937_64& random) {
  out.resize(static_cast<size_t>(2 * frames));
  for (long long done = 0; done < frames;) {
    long long pull = std::min<long long>(frames - done, 1 + static_cast<long long>(random() % 5000));
    renderer.Render(out.data() + 2 * done, pull);
    done += pull;
  }
}

long long FirstDifference(const std::vector<signed char>& a, const std::vector<signed char>& b) {
  auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin());
  return x == a.end() ? -1 : static_cast<long long>(x - a.begin()) / 2;
}

bool Soak(const std::string& name, const std::vector<uint8_t>& bytes, double hours, unsigned seed) {
  const long long day = static_cast<long long>(hours * 3600 * kFramesPerSecond);
  std::vector<uint8_t> referenceImage = bytes, image = bytes;
  SongRenderer reference(referenceImage.data(), referenceImage.size());
  SongRenderer soaked(image.data(), image.size());
  if (reference.Start() != StartResult::kPlaying || soaked.Start() != StartResult::kPlaying) {
    std::printf("%-18s not a module\n", name.c_str());
    return false;
  }
  std::mt19937_64 random(seed);
  Totals totals;
  std::vector<signed char> expected, got, scratch;
  const auto began = std::chrono::steady_clock::now();
  long baseline = -1;
  long long at = 0;  // where the reference stands
  while (at < day) {
    // Random work on the renderer under test.
    for (int moves = static_cast<int>(random() % 4); moves > 0; --moves) {
      switch (random() % 4) {
        case 0:
          soaked.GetPlayer().SetMuteMask(static_cast<unsigned>(random() % 16));
          ++totals.muteChanges;
          break;
        case 1:
          soaked.GetPlayer().RequestStepMove(static_cast<int>(random() % 7) - 3);
          ++totals.stepMoves;
          break;
        case 2: {
          long long back = at > 0 ? static_cast<long long>(random() % static_cast<unsigned long long>(at)) : 0;
          soaked.Seek(back);
          ++totals.seeks;
          if (soaked.GetFrame() != back) {
            std::printf("%-18s FAIL: a seek to %lld landed on %lld\n", name.c_str(), back, soaked.GetFrame());
            return false;
          }
          if (totals.seeks % 64 == 0) {
            // A fresh renderer seeking there from nothing saved.
            std::vector<uint8_t> freshImage = bytes;
            SongRenderer fresh(freshImage.data(), freshImage.size());
            fresh.Start();
            // The mask first: a seek into a block mixes that block.
            fresh.GetPlayer().SetMuteMask(soaked.GetPlayer().GetMuteMask());
            fresh.Seek(back);
            Pull(fresh, expected, 4 * kBlockFrames, random);
            Pull(soaked, got, 4 * kBlockFrames, random);
            ++totals.checkedSeeks;
            if (long long f = FirstDifference(expected, got); f >= 0) {
              std::printf("%-18s FAIL: after a seek back to %s (frame %lld) frame %lld differs from a fresh seek\n",
                          name.c_str(), Clock(back).c_str(), back, back + f);
              return false;
            }
          }
          break;
        }
        default:
          Pull(soaked, scratch, static_cast<long long>(random() % (3 * kFramesPerSecond)), random);
          break;
      }
    }
    // The round's stretch, checked against the uninterrupted stream.
    const long long stretch = std::min<long long>(day - at, (5 + static_cast<long long>(random() % 56)) * kFramesPerSecond);
    const unsigned mask = static_cast<unsigned>(random() % 16);
    soaked.GetPlayer().SetMuteMask(mask);
    reference.GetPlayer().SetMuteMask(mask);
    soaked.Seek(at);
    ++totals.seeks;
    Pull(reference, expected, stretch, random);
    Pull(soaked, got, stretch, random);
    if (long long f = FirstDifference(expected, got); f >= 0) {
      std::printf("%-18s FAIL: after a seek to %s (frame %lld) frame %lld differs from the uninterrupted stream\n",
                  name.c_str(), Clock(at).c_str(), at, at + f);
      return false;
    }
    at += stretch;
    totals.frames += stretch;

    long resident = ResidentKiB();
    // After ten minutes (or at the end of a shorter run) everything has warmed up.
    if (baseline < 0 && (at >= 600LL * kFramesPerSecond || at >= day)) baseline = resident;
  }
  // Inside the day nothing new is saved: the memory must stay where it is.
  const long dayEnd = ResidentKiB();
  for (int round = 0; round < 1000; ++round) {
    soaked.GetPlayer().SetMuteMask(static_cast<unsigned>(random() % 16));
    soaked.GetPlayer().RequestStepMove(static_cast<int>(random() % 7) - 3);
    soaked.Seek(static_cast<long long>(random() % static_cast<unsigned long long>(day)));
    Pull(soaked, scratch, static_cast<long long>(random() % kFramesPerSecond), random);
    ++totals.seeks, ++totals.stepMoves, ++totals.muteChanges;
  }
  const long resident = ResidentKiB();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  // The saved states of a forward run through the day, at most a kilobyte each.
  const long allowed = 2 * static_cast<long>(day / kBlockFrames / 250) + 4096;
  const long growth = dayEnd - std::max(baseline, 0L);
  const bool flat = growth <= allowed && resident - dayEnd <= 256;
  std::printf("%-18s %s of audio checked in %.0f s (%.0fx real time): %lld seeks (%lld against a fresh render), "
              "%lld step moves, %lld mute changes; resident %ld KiB after ten minutes, %ld KiB at the day's end "
              "(growth %ld KiB, allowed %ld), %ld KiB after 1000 more rounds inside the day: %s\n",
              name.c_str(), Clock(day).c_str(), seconds, static_cast<double>(day) / kFramesPerSecond / seconds,
              totals.seeks, totals.checkedSeeks, totals.stepMoves, totals.muteChanges, baseline, dayEnd, growth,
              allowed, resident, flat ? "ok" : "FAIL: memory grows");
  std::fflush(stdout);
  return flat;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  double hours = 24;
  unsigned seed = 1;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--hours" && i + 1 < argc) {
      hours = std::atof(argv[++i]);
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = static_cast<unsigned>(std::atol(argv[++i]));
    } else if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "usage: soak [--hours H] [--seed N] [MODULE...]\n");
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  const bool defaults = files.empty();
  if (defaults) {
    for (const auto& entry : std::filesystem::directory_iterator(KW_MODULES_DIR))
      if (entry.path().extension() == ".kwm") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
  }
  bool ok = true;
  for (const std::string& file : files)
    ok = Soak(std::filesystem::path(file).filename().string(), ReadFile(file), hours, seed) && ok;
  if (defaults) {
    ok = Soak("sampled bench", SampledBenchSong(), hours, seed) && ok;
    ok = Soak("synth bench", SynthBenchSong(), hours, seed) && ok;
  }
  return ok ? 0 : 1;
}
