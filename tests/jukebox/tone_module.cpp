// SPDX-License-Identifier: MIT
// The jukebox tests' module.
#include "tone_module.h"

#include "module_builder.h"

using namespace kwtest;

// Builds the module in memory from one square wave, 8 samples high and 8 low.
std::vector<uint8_t> ToneModule(int variant) {
  std::vector<int8_t> square(16, 100);
  for (int i = 8; i < 16; ++i) square[i] = -100;
  ModuleBuilder b;
  b.Name("tone").AddStep(1, 2, 2, 1).SetSampled(1, {"square", square, 0, 8, 64});
  for (int row = 0; row < 16; row += 4) {
    // Variant 0 gives 25, 29, 33, 25; variants 12 apart sound the same.
    auto note = static_cast<uint8_t>(25 + (row + variant) % 12);
    b.SetCell(1, row, {note, 1, 0, 0});
    b.SetCell(2, row, {static_cast<uint8_t>(note + 7), 1, 0, 0});
  }
  return b.Build();
}
