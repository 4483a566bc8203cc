// SPDX-License-Identifier: MIT
// Waveform and envelope generation for the composing tool.
#include "sound_shapes.h"

#include <cmath>

namespace kwcompose {

namespace {

constexpr double kPi = 3.14159265358979323846;

// xorshift32: a fixed, portable noise sequence.
uint32_t NextNoise(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

int8_t ToByte(double value) {
  long rounded = std::lround(value);
  if (rounded > 127) rounded = 127;
  if (rounded < -128) rounded = -128;
  return static_cast<int8_t>(rounded);
}

}  // namespace

bool ShapeFromName(const std::string& name, Shape& shape) {
  static const std::pair<const char*, Shape> kNames[] = {
      {"sine", Shape::kSine},         {"square", Shape::kSquare}, {"saw", Shape::kSaw},
      {"triangle", Shape::kTriangle}, {"noise", Shape::kNoise},   {"silence", Shape::kSilence},
  };
  for (const auto& [text, value] : kNames) {
    if (name == text) {
      shape = value;
      return true;
    }
  }
  return false;
}

double SineTurns(double turns) {
  double t = turns - std::floor(turns);  // 0 <= t < 1
  // Fold onto the first quarter turn, where the series converges fast.
  double sign = 1.0;
  if (t >= 0.5) {
    t -= 0.5;
    sign = -1.0;
  }
  if (t > 0.25) t = 0.5 - t;  // sin is symmetric about the quarter turn
  double x = 2.0 * kPi * t;   // 0 .. pi/2
  double x2 = x * x;
  // Taylor series to x^17: below 1e-12 off on 0 .. pi/2.
  double term = x, sum = x;
  for (int n = 1; n <= 8; ++n) {
    term = -term * x2 / ((2.0 * n) * (2.0 * n + 1.0));
    sum += term;
  }
  return sign * sum;
}

double Exp2(double x) {
  // Far outside the doubles' exponents the result is 0 or infinity; the
  // whole part must also fit the int it is handed on as (a decay of 1e-300).
  if (x < -2000) return 0.0;
  if (x > 2000) return HUGE_VAL;
  double whole = std::floor(x);
  double frac = x - whole;  // 0 <= frac < 1
  double y = frac * 0.69314718055994530942;
  double term = 1.0, sum = 1.0;
  for (int n = 1; n <= 20; ++n) {
    term = term * y / n;
    sum += term;
  }
  return std::ldexp(sum, static_cast<int>(whole));
}

std::vector<int8_t> MakeShape(const ShapeParams& params) {
  std::vector<int8_t> out;
  out.reserve(static_cast<size_t>(params.length));
  uint32_t noiseState = params.seed == 0 ? 1 : params.seed;
  double cycleEnd = params.cycleEnd > 0 ? params.cycleEnd : params.cycle;
  double turns = params.cycle > 0 ? params.phase / params.cycle : 0.0;
  double mix = params.shape == Shape::kNoise ? 1.0 : params.noise / 100.0;
  for (int i = 0; i < params.length; ++i) {
    double t = turns - std::floor(turns);
    double value = 0.0;
    switch (params.shape) {
      case Shape::kSine: value = SineTurns(t); break;
      case Shape::kSquare: {
        double high = params.duty > 0 ? params.duty / params.cycle : 0.5;
        value = t < high ? 1.0 : -1.0;
        break;
      }
      case Shape::kSaw: value = 1.0 - 2.0 * t; break;  // falls from +1 to -1
      case Shape::kTriangle: value = t < 0.5 ? 4.0 * t - 1.0 : 3.0 - 4.0 * t; break;
      case Shape::kNoise:
      case Shape::kSilence: value = 0.0; break;
    }
    if (mix > 0.0) {
      double noise = static_cast<double>(NextNoise(noiseState)) / 2147483647.5 - 1.0;
      value = (1.0 - mix) * value + mix * noise;
    }
    double level = 1.0;
    if (params.attack > 0 && i < params.attack) level = i / params.attack;
    if (params.decay > 0) {
      double since = i - params.attack;
      double held = params.sustain / 100.0;
      if (since > 0) level *= held + (1.0 - held) * Exp2(-since / params.decay);
    }
    out.push_back(ToByte(params.amp * level * value));
    // The cycle length moves from its start to its end value across the sample.
    double cycle = params.length > 1 ? params.cycle + (cycleEnd - params.cycle) * i / (params.length - 1) : params.cycle;
    if (cycle > 0) turns += 1.0 / cycle;
  }
  return out;
}

std::vector<int8_t> MakeEnvelope(const std::vector<std::pair<int, int>>& points) {
  std::vector<int8_t> out(64, 0);
  if (points.empty()) return out;
  for (int pos = 0; pos < 64; ++pos) {
    double level = points.front().second;
    if (pos >= points.back().first) {
      level = points.back().second;
    } else {
      for (size_t k = 0; k + 1 < points.size(); ++k) {
        auto [p0, l0] = points[k];
        auto [p1, l1] = points[k + 1];
        if (pos >= p0 && pos < p1) {
          level = l0 + static_cast<double>(l1 - l0) * (pos - p0) / (p1 - p0);
          break;
        }
      }
    }
    // The file holds signed bytes; the engine reads them back with 128 added.
    out[static_cast<size_t>(pos)] = ToByte(level - 128.0);
  }
  return out;
}

}  // namespace kwcompose
