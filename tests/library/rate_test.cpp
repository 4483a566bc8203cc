// SPDX-License-Identifier: MIT
// The output rate through the C API: a held sine resampled to other rates
// keeps its length, level and pitch; 44100 Hz stays the exact stream; the
// 8-bit refusal, the argument checks, and seeking in frames of the rate.
#include <algorithm>
#include <cmath>
#include <vector>

#include "library_fixture.h"
#include "module_builder.h"

using namespace kwtest;

namespace {

// One voice holding a looped sine for the song's one step (101 ticks, 2.02 s).
std::vector<unsigned char> SineSong() {
  std::vector<int8_t> wave(64);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<int8_t>(std::lround(100 * std::sin(2 * M_PI * i / 64)));
  ModuleBuilder b;
  b.Name("sine").AddStep(1, 2, 2, 2).SetSampled(1, {"sine", wave, 0, 32, 64}).SetCell(1, 0, {20, 1, 0, 0});
  const std::vector<uint8_t> bytes = b.Build();
  return {bytes.begin(), bytes.end()};
}

std::vector<unsigned char> Song() { return ReadModule(DemoPath("harbor_lights.kwm")); }

std::vector<float> RenderFloat(kwplay_song* song) {
  std::vector<float> all, part(2 * 1000);
  for (int64_t got; (got = kwplay_render_f32(song, part.data(), 1000)) > 0;)
    all.insert(all.end(), part.begin(), part.begin() + 2 * got);
  return all;
}

// The mean power of the left channel over frames [from, to).
double Power(const std::vector<float>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(s[2 * i]) * s[2 * i];
  return sum / double(to - from);
}

// The left channel's cycles a second over frames [from, to): rises from
// below -1/4 of its peak to above +1/4, which the ripple of a step cannot fake.
double Pitch(const std::vector<float>& s, size_t from, size_t to, int rate) {
  float peak = 0;
  for (size_t i = from; i < to; ++i) peak = std::max(peak, std::fabs(s[2 * i]));
  int cycles = 0;
  bool low = false;
  for (size_t i = from; i < to; ++i) {
    if (s[2 * i] < -peak / 4) low = true;
    if (low && s[2 * i] > peak / 4) ++cycles, low = false;
  }
  return cycles * double(rate) / double(to - from);
}

TEST(OutputRate, ResampledSongKeepsItsLengthLevelAndPitch) {
  const std::vector<unsigned char> bytes = SineSong();
  SongHandle exact = OpenBytes(bytes);
  const std::vector<float> original = RenderFloat(exact.get());
  const size_t frames = original.size() / 2;
  ASSERT_EQ(static_cast<int64_t>(frames), kwplay_get_length_frames(exact.get()));
  const double power = Power(original, frames / 4, frames * 3 / 4);
  const double pitch = Pitch(original, frames / 4, frames * 3 / 4, KWPLAY_SAMPLE_RATE);
  ASSERT_GT(pitch, 100.0);
  for (int rate : {48000, 8000, 22050, 96000, 192000}) {
    SCOPED_TRACE(rate);
    SongHandle song = OpenBytes(bytes);
    ASSERT_EQ(kwplay_set_output_rate(song.get(), rate), KWPLAY_OK);
    EXPECT_EQ(kwplay_get_output_rate(song.get()), rate);
    const int64_t expected = std::llround(double(frames) * rate / KWPLAY_SAMPLE_RATE);
    EXPECT_EQ(kwplay_get_length_frames(song.get()), expected);
    const std::vector<float> resampled = RenderFloat(song.get());
    const size_t got = resampled.size() / 2;
    EXPECT_NEAR(double(got), double(expected), 2.0);
    EXPECT_EQ(kwplay_get_position_frames(song.get()), static_cast<int64_t>(got));
    // The sine lies far below every rate's Nyquist frequency but 8000's
    // harmonics: level within 0.2 dB (0.5 at 8000 Hz), pitch within 0.5 %.
    const double db = 10 * std::log10(Power(resampled, got / 4, got * 3 / 4) / power);
    EXPECT_NEAR(db, 0.0, rate == 8000 ? 0.5 : 0.2);
    EXPECT_NEAR(Pitch(resampled, got / 4, got * 3 / 4, rate) / pitch, 1.0, 0.005);
  }
}

TEST(OutputRate, FortyFourPointOneKilohertzIsTheExactStream) {
  const std::vector<unsigned char> bytes = Song();
  SongHandle plain = OpenBytes(bytes), back = OpenBytes(bytes);
  ASSERT_EQ(kwplay_set_output_rate(back.get(), 48000), KWPLAY_OK);
  int8_t s8[2 * 16];
  EXPECT_EQ(kwplay_render_s8(back.get(), s8, 16), KWPLAY_ERROR_STAGE_ON);
  ASSERT_EQ(kwplay_set_output_rate(back.get(), KWPLAY_SAMPLE_RATE), KWPLAY_OK);
  EXPECT_EQ(kwplay_render_s8(back.get(), s8, 16), 16);
  ASSERT_EQ(kwplay_seek_frame(back.get(), 0), KWPLAY_OK);
  std::vector<int16_t> a(2 * 3000), b(2 * 3000);
  for (int pull = 0; pull < 50; ++pull) {
    ASSERT_EQ(kwplay_render_s16(plain.get(), a.data(), 3000), kwplay_render_s16(back.get(), b.data(), 3000));
    ASSERT_EQ(a, b) << "pull " << pull;
  }
}

TEST(OutputRate, CallsCheckTheirArguments) {
  SongHandle song = OpenBytes(Song());
  EXPECT_EQ(kwplay_set_output_rate(nullptr, 48000), KWPLAY_ERROR_ARGUMENT);
  EXPECT_EQ(kwplay_get_output_rate(nullptr), KWPLAY_ERROR_ARGUMENT);
  for (int rate : {0, -44100, 7999, 192001})
    EXPECT_EQ(kwplay_set_output_rate(song.get(), rate), KWPLAY_ERROR_ARGUMENT) << rate;
  EXPECT_EQ(kwplay_last_error(song.get()), KWPLAY_ERROR_ARGUMENT);
  EXPECT_EQ(kwplay_get_output_rate(song.get()), KWPLAY_SAMPLE_RATE);
  for (int rate : {8000, 192000}) EXPECT_EQ(kwplay_set_output_rate(song.get(), rate), KWPLAY_OK) << rate;
  EXPECT_EQ(kwplay_last_error(song.get()), KWPLAY_OK);
}

// Seeks and the position count frames and seconds of the output rate; a
// seek lands where an uninterrupted render stands, give or take the
// resampler's start (its filter begins empty).
TEST(OutputRate, SeeksAndPositionsCountFramesOfTheRate) {
  const std::vector<unsigned char> bytes = SineSong();
  SongHandle whole = OpenBytes(bytes), sought = OpenBytes(bytes);
  for (kwplay_song* song : {whole.get(), sought.get()}) ASSERT_EQ(kwplay_set_output_rate(song, 48000), KWPLAY_OK);
  const std::vector<float> all = RenderFloat(whole.get());
  ASSERT_EQ(kwplay_seek_seconds(sought.get(), 1.0), KWPLAY_OK);
  EXPECT_EQ(kwplay_get_position_frames(sought.get()), 48000);
  EXPECT_DOUBLE_EQ(kwplay_get_position_seconds(sought.get()), 1.0);
  const std::vector<float> rest = RenderFloat(sought.get());
  ASSERT_EQ(rest.size() + 2 * 48000, all.size());
  double error = 0, power = 0;
  for (size_t i = 2 * 1000; i < rest.size(); ++i) {
    error += double(rest[i] - all[2 * 48000 + i]) * (rest[i] - all[2 * 48000 + i]);
    power += double(rest[i]) * rest[i];
  }
  EXPECT_LT(error, power * 1e-4);  // within -40 dB once its filter has filled
  ASSERT_EQ(kwplay_seek_tick(sought.get(), 50), KWPLAY_OK);
  EXPECT_EQ(kwplay_get_position_frames(sought.get()), 48000);  // tick 50 is one second in
}

}  // namespace
