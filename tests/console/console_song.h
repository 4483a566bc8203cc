// SPDX-License-Identifier: MIT
// The render tests' song, as far as the command line and the modes share it:
// sampled voices 1 (a looped saw) and 2 (a one-shot blip), synthetic 3 (ADSR
// on a square table), and patterns 1 to 4 with a part for each voice. The
// steps, and any further patterns, are the test's own.
#pragma once

#include <string>
#include <vector>

#include "module_builder.h"

namespace kwtest {

inline ModuleBuilder ConsoleSongVoices(const std::string& name) {
  std::vector<int8_t> saw(128);
  for (int i = 0; i < 128; ++i) saw[i] = static_cast<int8_t>(2 * i - 128);
  Synth lead;
  lead.waveWords = 16, lead.volume = 50;
  lead.adsrControl = 2, lead.adsrTable = 1, lead.adsrLength = 64, lead.adsrSpeed = 2;
  ModuleBuilder b;
  b.Name(name);
  b.SetSampled(1, {"saw", saw, 0, 64, 50}).SetSampled(2, {"blip", std::vector<int8_t>(300, 70)}).SetSynth(3, lead);
  b.AddTable(SquareTable(100, -100));
  for (int row = 0; row < 16; ++row) {
    b.SetCell(1, row, {static_cast<uint8_t>(12 + row % 5), 1, 0, 0});
    if (row % 4 == 1) b.SetCell(2, row, {static_cast<uint8_t>(24 + row), 3, 0, 0});
    if (row % 3 == 0) b.SetCell(3, row, {static_cast<uint8_t>(30 - row), 2, 0, 0});
    if (row % 2 == 0) b.SetCell(4, row, {static_cast<uint8_t>(18 + row / 2), 1, 0, 0});
  }
  return b;
}

}  // namespace kwtest
