// SPDX-License-Identifier: MIT
// Waveforms and envelopes for generated samples and synth tables. Only basic
// floating-point operations are used, so a song's bytes come out the same on
// every machine and its committed module never drifts from its text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kwcompose {

enum class Shape { kSine, kSquare, kSaw, kTriangle, kNoise, kSilence };

// Reads a shape name; false for an unknown one.
bool ShapeFromName(const std::string& name, Shape& shape);

struct ShapeParams {
  Shape shape = Shape::kSine;
  int length = 64;         // bytes to make
  double cycle = 64;       // bytes per cycle at the start
  double cycleEnd = 0;     // bytes per cycle at the end (0: same as cycle); a sweep
  double phase = 0;        // bytes into the first cycle
  double duty = 0;         // square: bytes high per cycle (0: half the cycle)
  double amp = 100;        // peak, 0 to 127
  double noise = 0;        // percent of noise mixed into the shape
  double attack = 0;       // bytes of linear fade-in
  double decay = 0;        // bytes over which the level halves (0: none)
  double sustain = 0;      // percent of the level the decay falls toward
  uint32_t seed = 1;       // noise generator start
};

// Signed sample bytes, rounded and limited to -128..127.
std::vector<int8_t> MakeShape(const ShapeParams& params);

// A 64-value envelope through (position, level) points, levels 0..255 as the
// replay engine reads table bytes (128 is the zero line). Straight lines
// between the points; the first level holds before the first point and the
// last after the last. Points must be in rising position order.
std::vector<int8_t> MakeEnvelope(const std::vector<std::pair<int, int>>& points);

// sin(2 pi turns) and 2^x from basic operations only.
double SineTurns(double turns);
double Exp2(double x);

}  // namespace kwcompose
