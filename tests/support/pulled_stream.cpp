// SPDX-License-Identifier: MIT
// Pulling the device stream by hand.
#include "pulled_stream.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "kwplay/module.h"
#include "kwplay/player.h"
#include "kwplay/sound_player.h"
#include "module_builder.h"

namespace kwtest {

// Runs a module file through a real Player by calling its audio callback in a loop, while a scope
// object swaps in the output finder and restores the saved one at the end.
OutputFinderScope::OutputFinderScope(AudioOutputFinder finder) : previous(GetAudioOutputFinder()) {
  SetAudioOutputFinder(finder);
}

OutputFinderScope::~OutputFinderScope() { SetAudioOutputFinder(previous); }

std::vector<uint8_t> PullStream(const std::vector<uint8_t>& file, long long frames, long long pullFrames) {
  // Declared first so that it is destroyed last: the former finder returns only after player and
  // module are gone.
  OutputFinderScope pulled;
  HeapImage image(file);
  Module module(image.data(), image.size());
  Player player(&module, true);
  std::vector<uint8_t> stream(2 * static_cast<size_t>(frames));
  const StartResult started = player.Start();
  EXPECT_EQ(started, StartResult::kPlaying) << "the module did not start";
  for (long long done = 0; started == StartResult::kPlaying && done < frames;) {
    // The last pull is cut to what remains: 2500 frames by 1024 go as 1024, 1024, 452.
    const long long pull = std::min(pullFrames, frames - done);
    LSoundPlayer::audioCallback(player.GetSoundPlayer(), stream.data() + 2 * done, static_cast<unsigned long>(2 * pull));
    done += pull;
  }
  player.Stop();
  return stream;
}

}  // namespace kwtest
