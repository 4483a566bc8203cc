// SPDX-License-Identifier: MIT
// The device stream of a song as the sound device would pull it, in this
// process and without one: the core's pulled output (an output nobody
// drives) and the audio callback called by hand.
#pragma once

#include <cstdint>
#include <vector>

#include "kwplay/audio_output.h"

namespace kwtest {

// Installs an output finder for as long as it lives, then puts back the one
// before it, so a test leaves the process's finder as it found it.
class OutputFinderScope {
 public:
  explicit OutputFinderScope(AudioOutputFinder finder = &FindPulledOutput);
  ~OutputFinderScope();
  OutputFinderScope(const OutputFinderScope&) = delete;
  OutputFinderScope& operator=(const OutputFinderScope&) = delete;

 private:
  AudioOutputFinder previous;
};

// The first `frames` frames (left, right signed bytes) that the callback hands
// out for the module file from its start, in pulls of `pullFrames` frames;
// silence, and a test failure, when the module does not start.
std::vector<uint8_t> PullStream(const std::vector<uint8_t>& file, long long frames, long long pullFrames = 1024);

}  // namespace kwtest
