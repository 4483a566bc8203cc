// SPDX-License-Identifier: MIT
// Muting voices of a playing song: a voice that is silent anyway changes
// nothing, every voice muted gives the zero line, and unmuting is seamless
// because a muted voice keeps stepping.
#include <gtest/gtest.h>

#include <vector>

#include "demo_song.h"
#include "kwplay/song_stream.h"
#include "module_builder.h"

namespace {

std::vector<signed char> Take(SongRenderer& renderer, long frames) {
  std::vector<signed char> out(2 * static_cast<size_t>(frames));
  renderer.Render(out.data(), frames);
  return out;
}

std::vector<signed char> Slice(const std::vector<signed char>& s, long from, long frames) {
  return {s.begin() + 2 * from, s.begin() + 2 * (from + frames)};
}

// Voices 0, 2 and 3 play a looped sample; voice 1 never plays a note.
std::vector<uint8_t> ThreeVoiceModule() {
  using namespace kwtest;
  std::vector<int8_t> wave(64);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<int8_t>(i * 7 % 200 - 100);
  ModuleBuilder builder;
  builder.SetSampled(1, Sampled{"loop", wave, 0, 32, 64});
  for (uint16_t pattern : {1, 3, 4}) builder.SetCell(pattern, 0, Cell{static_cast<uint8_t>(20 + pattern), 1, 0, 0});
  builder.AddStep(1, 2, 3, 4);
  return builder.Build();
}

TEST(MuteTest, VoiceThatIsSilentAnywayChangesNothing) {
  std::vector<uint8_t> file = ThreeVoiceModule();
  kwtest::HeapImage plain(file), muted(file);
  SongRenderer a(plain.data(), plain.size()), b(muted.data(), muted.size());
  ASSERT_EQ(a.Start(), StartResult::kPlaying);
  ASSERT_EQ(b.Start(), StartResult::kPlaying);
  b.GetPlayer().SetMuteMask(1u << 1);
  std::vector<signed char> heard = Take(a, 3 * 44100);
  EXPECT_EQ(heard, Take(b, 3 * 44100));
  EXPECT_NE(heard, std::vector<signed char>(heard.size(), 0)) << "the other voices must sound";
}

TEST(MuteTest, AllVoicesMutedIsTheZeroLineAndUnmutingIsSeamless) {
  std::vector<unsigned char> image = ReadDemoModule("neon_drift.kwm");
  const long second = 44100;
  std::vector<signed char> reference = RenderDemo(image, 12 * second);
  SongRenderer renderer(image.data(), image.size());
  ASSERT_EQ(renderer.Start(), StartResult::kPlaying);
  EXPECT_EQ(Take(renderer, 2 * second), Slice(reference, 0, 2 * second));
  renderer.GetPlayer().SetMuteMask(15);
  std::vector<signed char> silent = Take(renderer, 3 * second);
  EXPECT_EQ(silent, std::vector<signed char>(silent.size(), 0));
  // One voice at a time, each for a second; then all back.
  for (unsigned voice = 0; voice < 4; ++voice) {
    renderer.GetPlayer().SetMuteMask(1u << voice);
    std::vector<signed char> part = Take(renderer, second);
    EXPECT_NE(part, Slice(reference, 5 * second + voice * second, second)) << "voice " << voice << " plays here";
  }
  renderer.GetPlayer().SetMuteMask(0);
  EXPECT_EQ(Take(renderer, 3 * second), Slice(reference, 9 * second, 3 * second));
}

TEST(MuteTest, SoloIsTheMixOfOneSide) {
  // Voices 0 and 3 share the left side: muting 3 leaves voice 0's half on the
  // left and nothing on the right; muting 0 instead gives voice 3's half, and
  // the two halves add up to within one step of the full left side.
  std::vector<unsigned char> image = ReadDemoModule("neon_drift.kwm");
  const long frames = 8 * 44100;
  std::vector<signed char> full = RenderDemo(image, frames);
  auto render = [&](unsigned mask) {
    std::vector<unsigned char> copy = image;
    SongRenderer r(copy.data(), copy.size());
    EXPECT_EQ(r.Start(), StartResult::kPlaying);
    r.GetPlayer().SetMuteMask(mask);
    return Take(r, frames);
  };
  std::vector<signed char> only0 = render(0b1110), only3 = render(0b0111);
  for (long f = 0; f < frames; ++f) {
    ASSERT_EQ(only0[2 * f + 1], 0) << "frame " << f;
    ASSERT_EQ(only3[2 * f + 1], 0) << "frame " << f;
    int sum = only0[2 * f] + only3[2 * f];
    ASSERT_LE(std::abs(full[2 * f] - sum), 1) << "frame " << f;
  }
}

}  // namespace
