// SPDX-License-Identifier: MIT
// The output stage through the C API: widths and gains against the formula on
// the exact stream, live changes between render calls, the 8-bit refusal, the
// argument checks, the loudness against a measurement made here, and figures
// measured elsewhere handed over.
#include <algorithm>
#include <cmath>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "library_fixture.h"

using namespace kwtest;

namespace {

// Plays demo songs through the C API with output settings on and checks the samples against the
// same arithmetic done here on the core's plain stream. CoreStream supplies the exact samples,
// Formula and S16Of turn them into expected output, and ExpectFormula compares frame by frame.
// ReferenceLoudness measures a float render separately, to hold against kwplay_get_loudness. The
// tests open their own song handles, so settings and positions do not carry over from one to
// another. Comparisons mostly cover four seconds, 176400 frames.
constexpr int64_t kFrames = 4 * KWPLAY_SAMPLE_RATE;

std::vector<unsigned char> Song() { return ReadModule(DemoPath("harbor_lights.kwm")); }

// The stage's formula on one exact sample pair, before the 16-bit rounding.
void Formula(signed char left, signed char right, double width, double db, double& l, double& r) {
  // Width scales only the half difference d and leaves the middle m alone. For left 64, right 0 at
  // width 50: a = 0.5, b = 0, m = 0.25, d = 0.125, so before gain l = 0.375 and r = 0.125. Width 0
  // puts m on both sides; width 100 gives a and b back.
  const double a = left / 128.0, b = right / 128.0, m = (a + b) / 2, d = (a - b) / 2 * width / 100.0;
  const double gain = std::pow(10.0, db / 20.0);
  l = (m + d) * gain;
  r = (m - d) * gain;
}

// Full scale is lopsided: 1.0 becomes 32768 and is clamped to 32767, while -1.0 fits as -32768.
double S16Of(double x) { return std::clamp(std::round(x * 32768.0), -32768.0, 32767.0); }

// Each frame from `from` on against the formula for the same frame of `exact`.
void ExpectFormula(const std::vector<signed char>& exact, const std::vector<int16_t>& got, int64_t from, int64_t to,
                   double width, double db) {
  int bad = 0;
  // Stops after five bad frames, so that a wrong setting does not report every frame of the
  // stream.
  for (int64_t i = from; i < to && bad < 5; ++i) {
    double l, r;
    Formula(exact[2 * i], exact[2 * i + 1], width, db, l, r);
    // One step of difference is allowed, since the library may round a value near a half the other
    // way.
    if (std::fabs(got[2 * i] - S16Of(l)) > 1 || std::fabs(got[2 * i + 1] - S16Of(r)) > 1) {
      ++bad;
      ADD_FAILURE() << "frame " << i << ": expected " << S16Of(l) << "," << S16Of(r) << " got " << got[2 * i] << ","
                    << got[2 * i + 1];
    }
  }
}

// An independent EBU R128 (ITU-R BS.1770-4) integrated loudness: the
// K-weighting's two biquads for this rate from their analogue prototypes,
// 400-ms blocks every 100 ms, the -70 LUFS and the -10 LU gates.
double ReferenceLoudness(const std::vector<float>& samples) {
  const double fs = KWPLAY_SAMPLE_RATE, pi = 3.14159265358979323846;
  double shelf[5], pass[5];  // b0 b1 b2 a1 a2
  {
    const double f0 = 1681.974450955533, g = 3.999843853973347, q = 0.7071752369554196;
    // The tangent warps the corner frequency so that it stays at f0 after the bilinear transform.
    // vh is the shelf's gain at high frequencies, about 1.58 for 4 dB; at zero frequency the
    // coefficients below give a gain of 1.
    const double k = std::tan(pi * f0 / fs), vh = std::pow(10.0, g / 20.0), vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    shelf[0] = (vh + vb * k / q + k * k) / a0;
    shelf[1] = 2.0 * (k * k - vh) / a0;
    shelf[2] = (vh - vb * k / q + k * k) / a0;
    shelf[3] = 2.0 * (k * k - 1.0) / a0;
    shelf[4] = (1.0 - k / q + k * k) / a0;
  }
  {
    const double f0 = 38.13547087602444, q = 0.5003270373238773, k = std::tan(pi * f0 / fs);
    const double a0 = 1.0 + k / q + k * k;
    // The high-pass numerator is not divided by a0, unlike the shelf's. Dividing it would lower
    // every result by about 0.05 dB, half of the tolerance the loudness test allows. Its
    // coefficients add up to zero, so a constant offset adds no energy.
    pass[0] = 1.0, pass[1] = -2.0, pass[2] = 1.0;
    pass[3] = 2.0 * (k * k - 1.0) / a0;
    pass[4] = (1.0 - k / q + k * k) / a0;
  }
  const size_t frames = samples.size() / 2, step = KWPLAY_SAMPLE_RATE / 10;
  // The integer division drops an unfinished last 100 ms, and the sample loop stops at the same
  // place, which keeps i / step in range. With a step of 4410, 10000 frames give two entries and
  // 8820 frames read.
  std::vector<double> energy(frames / step, 0.0);  // per 100 ms, both channels summed
  for (int channel = 0; channel < 2; ++channel) {
    // Declared inside the channel loop so that the right channel starts with empty filters, not
    // with what the left one left behind.
    double s1 = 0, s2 = 0, p1 = 0, p2 = 0;  // direct form II states
    for (size_t i = 0; i < energy.size() * step; ++i) {
      const double x = samples[2 * i + channel];
      const double w = x - shelf[3] * s1 - shelf[4] * s2;
      // The output needs the two previous states, so they are shifted only after y is worked out;
      // the high-pass below keeps the same order.
      const double y = shelf[0] * w + shelf[1] * s1 + shelf[2] * s2;
      s2 = s1, s1 = w;
      const double v = y - pass[3] * p1 - pass[4] * p2;
      const double z = pass[0] * v + pass[1] * p1 + pass[2] * p2;
      p2 = p1, p1 = v;
      energy[i / step] += z * z;
    }
  }
  std::vector<double> blocks;
  // Each block joins four neighbouring 100 ms sums, so blocks overlap by 300 ms. Dividing by 4 *
  // step turns the sum of squares into a mean. Fewer than four entries leave no block at all.
  for (size_t b = 3; b < energy.size(); ++b)
    blocks.push_back((energy[b - 3] + energy[b - 2] + energy[b - 1] + energy[b]) / (4.0 * step));
  // Zero energy gives minus infinity, which passes no gate, so digital silence needs no case of
  // its own.
  auto lufs = [](double z) { return -0.691 + 10.0 * std::log10(z); };
  auto gatedMean = [&](double gate) {
    double sum = 0;
    int count = 0;
    for (double z : blocks)
      if (lufs(z) > gate) sum += z, ++count;
    // With no block above the gate the mean is 0, which lufs turns into minus infinity rather than
    // dividing by zero.
    return count ? sum / count : 0.0;
  };
  const double relative = lufs(gatedMean(-70.0)) - 10.0;
  // The absolute gate stays the floor: a first mean of -65 would put the relative gate at -75, and
  // -70 is used instead. The same maximum covers a silent song, whose relative gate is minus
  // infinity.
  return lufs(gatedMean(std::max(relative, -70.0)));
}

}  // namespace

TEST(OutputStage, WidthsAndGainsFollowTheFormula) {
  const std::vector<unsigned char> bytes = Song();
  const std::vector<signed char> exact = CoreStream(bytes, kFrames);
  struct Case {
    // The cases take in both ends of each range, width 0 to 200 and gain -60 to 12, and settings
    // where both differ from the defaults.
    double width, db;
  } cases[] = {{0, 0}, {50, 0}, {100, -6}, {150, 0}, {200, 0}, {200, 12}, {100, -60}, {37.5, 3.5}, {100, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " gain " << c.db);
    SongHandle song = OpenBytes(bytes);
    ASSERT_EQ(kwplay_set_stereo_separation(song.get(), c.width), KWPLAY_OK);
    ASSERT_EQ(kwplay_set_gain(song.get(), c.db), KWPLAY_OK);
    std::vector<int16_t> got(2 * kFrames);
    // Uneven pulls: the stage does not depend on how the stream is split.
    for (int64_t done = 0, pull = 11; done < kFrames; done += pull, pull = pull * 3 % 1000 + 1)
      ASSERT_EQ(kwplay_render_s16(song.get(), got.data() + 2 * done, std::min(pull, kFrames - done)),
                std::min(pull, kFrames - done));
    // Compared from frame 0: settings made before the first render hold at once, with no glide to
    // skip.
    ExpectFormula(exact, got, 0, kFrames, c.width, c.db);

    // Float is the same formula, unrounded and unclamped.
    SongHandle floats = OpenBytes(bytes);
    kwplay_set_stereo_separation(floats.get(), c.width);
    kwplay_set_gain(floats.get(), c.db);
    std::vector<float> f(2 * kFrames);
    ASSERT_EQ(kwplay_render_f32(floats.get(), f.data(), kFrames), kFrames);
    // A sample of the frames is enough here, as the 16-bit check above went through all of them.
    for (int64_t i = 0; i < kFrames; i += 97) {
      double l, r;
      Formula(exact[2 * i], exact[2 * i + 1], c.width, c.db, l, r);
      // The tolerance is absolute up to 1.0 and relative beyond it, because float output may pass
      // full scale: at 3.0 it is 3e-5.
      ASSERT_NEAR(f[2 * i], l, 1e-5 * std::max(1.0, std::fabs(l))) << "frame " << i;
      ASSERT_NEAR(f[2 * i + 1], r, 1e-5 * std::max(1.0, std::fabs(r))) << "frame " << i;
    }
  }
}

TEST(OutputStage, LiveChangesTakeHoldWithinOneTick) {
  const std::vector<unsigned char> bytes = Song();
  const std::vector<signed char> exact = CoreStream(bytes, kFrames);
  SongHandle song = OpenBytes(bytes);
  std::vector<int16_t> got(2 * kFrames);
  // 88200 frames, exactly 100 ticks of 882, so the change is made on a tick's edge.
  const int64_t half = kFrames / 2;
  ASSERT_EQ(kwplay_render_s16(song.get(), got.data(), half), half);
  ASSERT_EQ(kwplay_set_stereo_separation(song.get(), 40), KWPLAY_OK);
  ASSERT_EQ(kwplay_set_gain(song.get(), -9), KWPLAY_OK);
  ASSERT_EQ(kwplay_render_s16(song.get(), got.data() + 2 * half, kFrames - half), kFrames - half);
  ExpectFormula(exact, got, 0, half, 100, 0);  // the exact stream * 256 before the change
  // The glide: every frame lies between the old setting's value and the new one's.
  for (int64_t i = half; i < half + KWPLAY_FRAMES_PER_TICK; ++i) {
    // The new value may lie above or below the old one, depending on the sample pair, so the
    // bounds are sorted before the check. Each gets one step of slack for rounding, as in
    // ExpectFormula.
    for (int side = 0; side < 2; ++side) {
      double l0, r0, l1, r1;
      Formula(exact[2 * i], exact[2 * i + 1], 100, 0, l0, r0);
      Formula(exact[2 * i], exact[2 * i + 1], 40, -9, l1, r1);
      const double a = S16Of(side ? r0 : l0), b = S16Of(side ? r1 : l1);
      ASSERT_GE(got[2 * i + side], std::min(a, b) - 1) << "frame " << i;
      ASSERT_LE(got[2 * i + side], std::max(a, b) + 1) << "frame " << i;
    }
  }
  // From the second tick on nothing of the old setting may remain.
  ExpectFormula(exact, got, half + KWPLAY_FRAMES_PER_TICK, kFrames, 40, -9);

  // Back to the defaults: the exact stream again, and the 8-bit form with it.
  kwplay_set_stereo_separation(song.get(), 100);
  kwplay_set_gain(song.get(), 0);
  // Only this seek stands between the setters and the 8-bit render, so going back to the defaults
  // has to free the 8-bit form without a glide being rendered first.
  ASSERT_EQ(kwplay_seek_frame(song.get(), 0), KWPLAY_OK);
  std::vector<int8_t> plain(2 * 1000);
  ASSERT_EQ(kwplay_render_s8(song.get(), plain.data(), 1000), 1000);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), exact.begin()));
}

TEST(OutputStage, EightBitRefusesWhileAnySettingIsOn) {
  const std::vector<unsigned char> bytes = Song();
  // Filled with 7 so that any write by a refused call shows. The 200 samples are the 100 frames
  // asked for below.
  std::vector<int8_t> out(200, 7);
  // Each entry turns on a single setting. Width and gain move only half a unit from their
  // defaults, so that a small departure has to count as on too.
  const std::vector<std::function<void(kwplay_song*)>> settings = {
      [](kwplay_song* s) { kwplay_set_stereo_separation(s, 99.5); },
      [](kwplay_song* s) { kwplay_set_gain(s, -0.5); },
      [](kwplay_song* s) { kwplay_set_normalize(s, 1); },
      [](kwplay_song* s) { kwplay_set_crossfeed(s, KWPLAY_CROSSFEED_CMOY); },
  };
  for (size_t i = 0; i < settings.size(); ++i) {
    SCOPED_TRACE(i);
    SongHandle song = OpenBytes(bytes);
    settings[i](song.get());
    EXPECT_EQ(kwplay_render_s8(song.get(), out.data(), 100), KWPLAY_ERROR_STAGE_ON);
    EXPECT_EQ(kwplay_last_error(song.get()), KWPLAY_ERROR_STAGE_ON);
    // A refusal consumes nothing: the song has not moved, and the caller can switch to another
    // sample format without losing frames.
    EXPECT_EQ(kwplay_get_position_frames(song.get()), 0);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int8_t b) { return b == 7; }));
  }
  EXPECT_STRNE(kwplay_error_message(KWPLAY_ERROR_STAGE_ON), kwplay_error_message(-1000));
}

TEST(OutputStage, CallsCheckTheirArgumentsAndLeaveTheLastError) {
  SongHandle song = OpenBytes(Song());
  kwplay_loudness loudness{};
  // Values just outside each range, whose ends the formula test shows to be accepted. NaN has its
  // own entries because every ordered comparison with it is false, so a check written as "below
  // the minimum or above the maximum" would let it through.
  const std::vector<std::function<int(kwplay_song*)>> refused = {
      [](kwplay_song* s) { return kwplay_set_stereo_separation(s, -0.01); },
      [](kwplay_song* s) { return kwplay_set_stereo_separation(s, 200.01); },
      [](kwplay_song* s) { return kwplay_set_stereo_separation(s, NAN); },
      [](kwplay_song* s) { return kwplay_set_gain(s, -60.5); },
      [](kwplay_song* s) { return kwplay_set_gain(s, 12.01); },
      [](kwplay_song* s) { return kwplay_set_gain(s, NAN); },
      [](kwplay_song* s) { return kwplay_set_gain(s, INFINITY); },
      [](kwplay_song* s) { return kwplay_set_normalize(s, 2); },
      [](kwplay_song* s) { return kwplay_set_normalize(s, -1); },
      [](kwplay_song* s) { return kwplay_set_crossfeed(s, 4); },
      [](kwplay_song* s) { return kwplay_set_crossfeed(s, -1); },
      [](kwplay_song* s) { return kwplay_get_loudness(s, nullptr); },
      [](kwplay_song* s) { return kwplay_set_loudness(s, nullptr); },
  };
  for (size_t i = 0; i < refused.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(refused[i](song.get()), KWPLAY_ERROR_ARGUMENT);
    // These refusals are told by the return value alone. kwplay_set_output_rate differs: its test
    // expects the refusal in kwplay_last_error as well.
    EXPECT_EQ(kwplay_last_error(song.get()), KWPLAY_OK);
  }
  EXPECT_EQ(kwplay_set_stereo_separation(nullptr, 50), KWPLAY_ERROR_ARGUMENT);
  EXPECT_EQ(kwplay_set_gain(nullptr, 0), KWPLAY_ERROR_ARGUMENT);
  EXPECT_EQ(kwplay_set_normalize(nullptr, 0), KWPLAY_ERROR_ARGUMENT);
  EXPECT_EQ(kwplay_set_crossfeed(nullptr, 0), KWPLAY_ERROR_ARGUMENT);
  EXPECT_EQ(kwplay_get_loudness(nullptr, &loudness), KWPLAY_ERROR_ARGUMENT);
  EXPECT_EQ(kwplay_set_loudness(nullptr, &loudness), KWPLAY_ERROR_ARGUMENT);
  // Figures no measurement gives: NaN, too quiet to pass the gate, a peak past full scale.
  for (const kwplay_loudness& bad : std::vector<kwplay_loudness>{{NAN, 0.5, 0}, {INFINITY, 0.5, 0}, {-80.5, 0.5, 0},
                                                               {-20, -0.01, 0}, {-20, 1.01, 0}, {-20, NAN, 0}}) {
    SCOPED_TRACE(bad.integrated_lufs);
    EXPECT_EQ(kwplay_set_loudness(song.get(), &bad), KWPLAY_ERROR_ARGUMENT);
    EXPECT_EQ(kwplay_last_error(song.get()), KWPLAY_OK);
  }
  // Nothing refused changed the stream: the 8-bit form is still there.
  int8_t out[20];
  // Had one of the refused values taken hold, this would return KWPLAY_ERROR_STAGE_ON instead of
  // 10.
  EXPECT_EQ(kwplay_render_s8(song.get(), out, 10), 10);
}

TEST(OutputStage, LoudnessAgreesWithAnIndependentMeasurement) {
  for (const char* name : kDemoSongs) {
    SCOPED_TRACE(name);
    const std::vector<unsigned char> bytes = ReadModule(DemoPath(name));
    SongHandle song = OpenBytes(bytes);
    // One pass, the default number, so the render below covers the whole song exactly once.
    const int64_t pass = kwplay_get_length_frames(song.get());
    kwplay_set_crossfeed(song.get(), KWPLAY_CROSSFEED_DEFAULT);  // measured without the stage all the same
    kwplay_loudness measured{};
    ASSERT_EQ(kwplay_get_loudness(song.get(), &measured), KWPLAY_OK);

    SongHandle plain = OpenBytes(bytes);
    std::vector<float> stream(2 * pass);
    ASSERT_EQ(kwplay_render_f32(plain.get(), stream.data(), pass), pass);
    const double reference = ReferenceLoudness(stream);
    double peak = 0;
    for (float x : stream) peak = std::max(peak, std::fabs(double(x)));
    EXPECT_NEAR(measured.integrated_lufs, reference, 0.1);
    // The peak must match exactly, being one of the same samples; the loudness gets 0.1 LU, since
    // two filter computations may differ slightly.
    EXPECT_DOUBLE_EQ(measured.sample_peak, peak);
    // The track gain aims at -18 LUFS but never lifts the peak past full scale. At -30 LUFS with a
    // peak of 0.5 the loudness asks for 12 dB, the peak allows about 6.02, and the smaller one
    // wins.
    EXPECT_NEAR(measured.track_gain_db, std::min(-18.0 - measured.integrated_lufs, -20.0 * std::log10(peak)), 1e-9);

    // Normalising is that gain, on top of the one set.
    SongHandle normalised = OpenBytes(bytes);
    ASSERT_EQ(kwplay_set_gain(normalised.get(), -2), KWPLAY_OK);
    ASSERT_EQ(kwplay_set_normalize(normalised.get(), 1), KWPLAY_OK);
    std::vector<int16_t> got(2 * kFrames);
    ASSERT_EQ(kwplay_render_s16(normalised.get(), got.data(), kFrames), kFrames);
    std::vector<signed char> exact = CoreStream(bytes, kFrames);
    // Gains in decibels add, so the -2 set by hand simply joins the track gain.
    ExpectFormula(exact, got, 0, kFrames, 100, measured.track_gain_db - 2);
  }
}

// Figures measured elsewhere become the song's own: what kwplay_get_loudness
// gives and what normalising adds, with the track gain worked out afresh.
TEST(OutputStage, HandedLoudnessIsTakenWithoutMeasuring) {
  const std::vector<unsigned char> bytes = Song();
  SongHandle measured = OpenBytes(bytes);
  kwplay_loudness own{};
  ASSERT_EQ(kwplay_get_loudness(measured.get(), &own), KWPLAY_OK);
  const std::vector<signed char> exact = CoreStream(bytes, kFrames);
  struct Case {
    kwplay_loudness given;
    double gain;  // the track gain expected
  };
  // The third figure handed over is the track gain. Each case gives one that differs from the
  // expected result, so taking it over unchecked would fail.
  const Case cases[] = {
      {{own.integrated_lufs, own.sample_peak, 99.0}, own.track_gain_db},  // another song's measurement
      {{-30.0, 0.5, 0.0}, -20.0 * std::log10(0.5)},                       // held back by the peak
      {{-12.5, 1.0, 0.0}, -5.5},                                          // by the loudness
      {{-HUGE_VAL, 0.0, 3.0}, 0.0},                                       // silence
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.integrated_lufs);
    SongHandle song = OpenBytes(bytes);
    ASSERT_EQ(kwplay_set_loudness(song.get(), &c.given), KWPLAY_OK);
    kwplay_loudness got{};
    ASSERT_EQ(kwplay_get_loudness(song.get(), &got), KWPLAY_OK);
    EXPECT_EQ(got.integrated_lufs, c.given.integrated_lufs);
    EXPECT_EQ(got.sample_peak, c.given.sample_peak);
    EXPECT_NEAR(got.track_gain_db, c.gain, 1e-12);
    ASSERT_EQ(kwplay_set_normalize(song.get(), 1), KWPLAY_OK);
    std::vector<int16_t> out(2 * kFrames);
    ASSERT_EQ(kwplay_render_s16(song.get(), out.data(), kFrames), kFrames);
    ExpectFormula(exact, out, 0, kFrames, 100, c.gain);
    // Handed over while normalising, new figures glide in over one tick.
    const kwplay_loudness louder{-40.0, 0.25, 0.0};
    // The new track gain is about 12.04 dB, a factor of 4: the loudness would ask for 22, and the
    // peak of 0.25 holds it back.
    ASSERT_EQ(kwplay_set_loudness(song.get(), &louder), KWPLAY_OK);
    const int64_t from = kwplay_get_position_frames(song.get());
    std::vector<int16_t> next(2 * kFrames);
    ASSERT_EQ(kwplay_render_s16(song.get(), next.data(), kFrames), kFrames);
    // CoreStream can only start at the beginning, so it renders up to the end of the second
    // stretch and the frames already played are cut off. Frame 0 of tail then matches frame 0 of
    // next.
    const std::vector<signed char> after = CoreStream(bytes, from + kFrames);
    const std::vector<signed char> tail(after.begin() + 2 * from, after.end());
    ExpectFormula(tail, next, KWPLAY_FRAMES_PER_TICK, kFrames, 100, -20.0 * std::log10(0.25));
  }
}

TEST(OutputStage, CrossfeedMixesTheSidesWithinFullScale) {
  const std::vector<unsigned char> bytes = Song();
  std::vector<float> plain(2 * kFrames);
  SongHandle reference = OpenBytes(bytes);
  ASSERT_EQ(kwplay_render_f32(reference.get(), plain.data(), kFrames), kFrames);
  std::vector<std::vector<float>> outputs;
  for (int level : {KWPLAY_CROSSFEED_DEFAULT, KWPLAY_CROSSFEED_CMOY, KWPLAY_CROSSFEED_JMEIER}) {
    SCOPED_TRACE(level);
    SongHandle song = OpenBytes(bytes);
    ASSERT_EQ(kwplay_set_crossfeed(song.get(), level), KWPLAY_OK);
    // The factor is about 3.98, so without limiting a sample above roughly 0.25 would leave the
    // range checked below. The formula test expects float output without crossfeed to be
    // unclamped.
    ASSERT_EQ(kwplay_set_gain(song.get(), 12), KWPLAY_OK);  // loud enough to reach full scale
    std::vector<float> f(2 * kFrames);
    ASSERT_EQ(kwplay_render_f32(song.get(), f.data(), kFrames), kFrames);
    EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](float x) { return std::fabs(x) <= 1.0f; }));
    EXPECT_NE(f, plain);
    // All levels run at the same gain, so a difference between two outputs comes from the
    // crossfeed itself.
    for (const auto& other : outputs) EXPECT_NE(f, other);  // each level its own
    outputs.push_back(std::move(f));
  }
}

TEST(OutputStage, SettingsChangeFromAnotherThreadWhileOneRenders) {
  const std::vector<unsigned char> bytes = Song();
  SongHandle song = OpenBytes(bytes);
  std::atomic<bool> done{false};
  const kwplay_loudness handed[] = {{-20.0, 0.5, 0.0}, {-10.0, 1.0, 0.0}};
  std::thread changer([&] {
    // The remainders have different periods, so the settings meet in changing combinations while
    // staying inside the accepted ranges. The two handed loudness figures take turns every seventh
    // round.
    for (int i = 0; !done.load(); ++i) {
      kwplay_set_stereo_separation(song.get(), i % 201);
      kwplay_set_gain(song.get(), -(i % 61));
      kwplay_set_crossfeed(song.get(), i % 4);
      kwplay_set_normalize(song.get(), i % 2);
      kwplay_set_mute_mask(song.get(), i % 16);
      if (i % 7 == 0) kwplay_set_loudness(song.get(), &handed[i / 7 % 2]);
    }
  });
  kwplay_loudness loudness{};
  // Measures while the main thread renders and the changer writes. The result is read only after
  // the join, so loudness itself needs no lock.
  std::thread measurer([&] { EXPECT_EQ(kwplay_get_loudness(song.get(), &loudness), KWPLAY_OK); });
  std::vector<float> out(2 * 1000);
  for (int pull = 0; pull < 200; ++pull) {
    ASSERT_EQ(kwplay_render_f32(song.get(), out.data(), 1000), 1000);
    // At most +12 dB on samples below full scale, widened at most threefold.
    for (float x : out) ASSERT_LE(std::fabs(x), 4.0f * 3.0f);
  }
  // Has to come before the join, as the changer loops until it sees the flag.
  done = true;
  changer.join();
  measurer.join();
  EXPECT_GT(loudness.sample_peak, 0.0);
}
