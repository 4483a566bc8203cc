// SPDX-License-Identifier: MIT
// Trail ageing and the refill from the play buffer.
#include "trails.h"

#include <cstring>

#include "kwplay/default_player.h"
#include "kwplay/sound_player.h"

DispLine disp[kTrails];

namespace {
constexpr float kDepthStep = 0.3f;
constexpr float kBackDepth = 4.8f;

void Refill(DispLine& line) {
  signed char frames[kTrailSamples];
  ReadPlayBuffer(frames, 0, kTrailSamples);  // zeros when no output is open
  for (int k = 0; k < kTrailSamples / 2; ++k) {
    line.samples[k] = frames[2 * k];
    line.samples[kTrailSamples / 2 + k] = frames[2 * k + 1];
  }
  // The left and right halves meet on a short run at the zero line.
  line.samples[126] = line.samples[127] = line.samples[128] = line.samples[129] = 0;
  line.depth = 0.0f;
  line.brightness = 1.0f;
}
}  // namespace

void InitDisp() {
  for (DispLine& line : disp) {
    line.depth = kBackDepth;
    line.brightness = 0.0f;
    std::memset(line.samples, 0x80, sizeof line.samples);
  }
}

// Sixteen steps of 0.3 from 0 make exactly 4.8 in float, which is not past the
// back: a trail comes back every 17 frames (test: Trails.RefillRule).
void StepDisps() {
  bool refilled = false;
  for (DispLine& line : disp) {
    line.depth += kDepthStep;
    line.brightness -= 0.0625f;
    if (line.depth > kBackDepth && !refilled) {
      Refill(line);
      refilled = true;
    }
  }
}
