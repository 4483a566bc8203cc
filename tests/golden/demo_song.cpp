// SPDX-License-Identifier: MIT
// Loading and rendering the demo songs in modules/ for the golden tests.
#include "demo_song.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "kwplay/audio_output.h"
#include "kwplay/module.h"
#include "kwplay/player.h"
#include "kwplay/sound_player.h"

// Reads a demo module into memory and renders it without a sound device: the loop itself calls the
// player's render callback until the asked frames are filled.
std::vector<unsigned char> ReadDemoModule(const std::string& name) {
  std::ifstream in(std::string(KW_MODULES_DIR) + "/" + name, std::ios::binary);
  // Not fatal: a missing file fails the test, yet an empty vector is still returned.
  EXPECT_TRUE(in.good()) << "cannot read modules/" << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<signed char> RenderDemo(std::vector<unsigned char> image, long frames) {
  AudioOutputFinder previous = GetAudioOutputFinder();
  SetAudioOutputFinder(&FindPulledOutput);
  Module module(image.data(), image.size());
  Player player(&module, true);
  // Zero-filled, so a failed start returns silence of full length.
  std::vector<signed char> out(2 * static_cast<size_t>(frames));
  StartResult started = player.Start();
  EXPECT_EQ(started, StartResult::kPlaying) << "the module did not start";
  // Pulls of 1000 frames, so ticks fall in the middle of pulls.
  for (long done = 0; started == StartResult::kPlaying && done < frames;) {
    // The last pull is cut to fit: 90846 frames take 90 pulls of 1000 and one of 846.
    long pull = std::min(1000L, frames - done);
    LSoundPlayer::audioCallback(player.GetSoundPlayer(), reinterpret_cast<unsigned char*>(out.data() + 2 * done),
                                static_cast<unsigned long>(2 * pull));
    done += pull;
  }
  player.Stop();
  // The finder outlives this call, so the caller's is put back.
  SetAudioOutputFinder(previous);
  return out;
}
