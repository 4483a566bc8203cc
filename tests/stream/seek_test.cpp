// SPDX-License-Identifier: MIT
// Seeks land on the stream an uninterrupted play gives, whichever way they go:
// forward and back, on and off block boundaries, across the demo songs' jumps
// and speed changes, and after step moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "demo_song.h"
#include "kwplay/default_player.h"
#include "kwplay/song_stream.h"
#include "kwplay/sound_player.h"
#include "pulled_stream.h"

namespace {

constexpr long kSeconds = 60;  // past every demo song's jump back to its start
constexpr long kSpan = 3000;   // frames compared after each seek
const char* const kSongs[] = {"neon_drift.kwm", "pixel_garden.kwm", "harbor_lights.kwm"};

// Compares frames [at, at + count) of `got` (starting at its beginning) with the reference.
::testing::AssertionResult SameFrames(const std::vector<signed char>& reference, long at,
                                      const std::vector<signed char>& got) {
  for (size_t i = 0; i < got.size(); ++i)
    if (reference[2 * static_cast<size_t>(at) + i] != got[i])
      return ::testing::AssertionFailure() << "frame " << at + static_cast<long>(i / 2) << (i % 2 ? " right" : " left")
                                           << ": expected " << int(reference[2 * at + i]) << ", got " << int(got[i]);
  return ::testing::AssertionSuccess();
}

std::vector<signed char> Take(SongRenderer& renderer, long frames) {
  std::vector<signed char> out(2 * static_cast<size_t>(frames));
  renderer.Render(out.data(), frames);
  return out;
}

class SeekTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    image = ReadDemoModule(GetParam());
    reference = RenderDemo(image, kSeconds * kFramesPerSecond);
  }
  std::vector<unsigned char> image;
  std::vector<signed char> reference;
};

TEST_P(SeekTest, RendererGivesTheDeviceStream) {
  std::vector<unsigned char> copy = image;
  SongRenderer renderer(copy.data(), copy.size());
  ASSERT_EQ(renderer.Start(), StartResult::kPlaying);
  // Pulls of odd sizes, so blocks end in the middle of them.
  std::vector<signed char> got;
  for (long done = 0, pull = 1; done < kSeconds * kFramesPerSecond; done += pull, pull = pull * 7 % 4099 + 1) {
    pull = std::min(pull, kSeconds * kFramesPerSecond - done);
    std::vector<signed char> part = Take(renderer, pull);
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_TRUE(SameFrames(reference, 0, got));
  EXPECT_EQ(renderer.GetFrame(), kSeconds * kFramesPerSecond);
}

TEST_P(SeekTest, EverySeekLandsOnTheUninterruptedStream) {
  std::vector<unsigned char> copy = image;
  SongRenderer renderer(copy.data(), copy.size());
  ASSERT_EQ(renderer.Start(), StartResult::kPlaying);
  // Block edges, backward moves, the jump back near the end of a pass, and
  // the same frame twice in a row.
  std::vector<long> targets = {10 * 44100, 0, 1, 881, 882, 883, 50 * 44100, 50 * 44100, 20 * 44100 + 17,
                               kSeconds * 44100 - kSpan, 882 * 250, 882 * 250 - 1, 882 * 500 + 1, 2};
  std::mt19937 random(7);
  for (int i = 0; i < 30; ++i) targets.push_back(static_cast<long>(random() % (kSeconds * 44100 - kSpan)));
  for (long target : targets) {
    SCOPED_TRACE("seek to frame " + std::to_string(target));
    renderer.Seek(target);
    EXPECT_EQ(renderer.GetFrame(), target);
    ASSERT_TRUE(SameFrames(reference, target, Take(renderer, kSpan)));
    EXPECT_EQ(renderer.GetFrame(), target + kSpan);
  }
}

TEST_P(SeekTest, SeekAfterStepMovesReturnsToTheSong) {
  std::vector<unsigned char> copy = image;
  SongRenderer renderer(copy.data(), copy.size());
  ASSERT_EQ(renderer.Start(), StartResult::kPlaying);
  Take(renderer, 5 * 44100);
  renderer.GetPlayer().RequestStepMove(2);
  Take(renderer, 44100);  // now off the song's own course
  for (long target : {7L * 44100 + 5, 30L * 44100}) {
    renderer.Seek(target);
    EXPECT_TRUE(SameFrames(reference, target, Take(renderer, kSpan))) << "seek to " << target;
  }
}

// Seeks that move nowhere: to the frame the renderer stands on (inside a
// block and on a block's edge, where the next pull runs the tick itself) and
// to frames before the start; and a renderer that never started.
TEST_P(SeekTest, SeeksToWhereItStandsOrBeforeTheStartKeepTheStream) {
  std::vector<unsigned char> copy = image;
  SongRenderer renderer(copy.data(), copy.size());
  signed char none[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  renderer.Seek(5000);
  renderer.Render(none, 4);
  EXPECT_EQ(renderer.GetFrame(), 0) << "not started";
  EXPECT_TRUE(std::all_of(none, none + 8, [](signed char b) { return b == 0; }));
  ASSERT_EQ(renderer.Start(), StartResult::kPlaying);
  renderer.Seek(-100);
  EXPECT_EQ(renderer.GetFrame(), 0);
  long at = 0;
  for (long pull : {1000L, 40L * 882 - 1000, 77L}) {
    ASSERT_TRUE(SameFrames(reference, at, Take(renderer, pull)));
    at += pull;
    SCOPED_TRACE("seek to frame " + std::to_string(at) + ", where it stands");
    renderer.Seek(at);
    EXPECT_EQ(renderer.GetFrame(), at);
    ASSERT_TRUE(SameFrames(reference, at, Take(renderer, kSpan)));
    at += kSpan;
  }
}

INSTANTIATE_TEST_SUITE_P(DemoSongs, SeekTest, ::testing::ValuesIn(kSongs),
                         [](const auto& info) { return std::string(info.param).substr(0, std::string(info.param).find('.')); });

TEST(SeekPlayback, MovesTheSongPlayingOnTheOutput) {
  std::vector<unsigned char> image = ReadDemoModule("neon_drift.kwm");
  const long total = 20 * 44100;
  std::vector<signed char> reference = RenderDemo(image, total);

  auto pulled = std::make_unique<kwtest::OutputFinderScope>();
  Module module(image.data(), image.size());
  std::unique_ptr<Player> owned(NewDevicePlayer(&module));
  Player& player = *owned;
  theplayer = &player;
  ASSERT_EQ(player.Start(), StartResult::kPlaying);
  auto pull = [&](long frames) {
    std::vector<signed char> out(2 * static_cast<size_t>(frames));
    LSoundPlayer::audioCallback(player.GetSoundPlayer(), reinterpret_cast<unsigned char*>(out.data()), out.size());
    return out;
  };
  pull(3 * 44100 + 100);
  for (long target : {12L * 44100 + 441, 2L * 44100, 882L * 10}) {
    ASSERT_TRUE(SeekPlayback(target));
    EXPECT_EQ(StreamFrame(player, bufptr), target);
    EXPECT_TRUE(SameFrames(reference, target, pull(kSpan))) << "seek to " << target;
  }
  // To a tick (a step's start): the same frame as a seek to its block, with
  // the tick run, so the clock and the row heard read it at once; back from
  // a saved state, the row heard is that of an uninterrupted play.
  for (long long ticks : {900LL, 600LL, 1LL, 0LL}) {
    SCOPED_TRACE("seek to tick " + std::to_string(ticks));
    ASSERT_TRUE(SeekPlaybackToTick(ticks));
    const SongPosition at = player.GetSongPosition();
    EXPECT_EQ(at.ticks, ticks);
    std::vector<unsigned char> copy = image;
    SongRenderer straight(copy.data(), copy.size());
    ASSERT_EQ(straight.Start(), StartResult::kPlaying);
    std::vector<signed char> skipped(2 * static_cast<size_t>(ticks) * kBlockFrames);
    straight.Render(skipped.data(), ticks * kBlockFrames);
    const SongPosition expected = straight.GetPlayer().GetSongPosition();
    EXPECT_EQ(at.heardStep, expected.heardStep);
    EXPECT_EQ(at.heardRow, expected.heardRow);
    const long frame = ticks > 0 ? static_cast<long>((ticks - 1) * kBlockFrames) : 0;
    EXPECT_EQ(StreamFrame(player, bufptr), frame);
    EXPECT_TRUE(SameFrames(reference, frame, pull(kSpan)));
  }
  player.Stop();
  owned.reset();
  theplayer = nullptr;
  pulled.reset();
  EXPECT_FALSE(SeekPlayback(0)) << "nothing plays";
}

TEST(SongRendererTest, RefusesWhatIsNotAModuleAndRendersSilence) {
  std::vector<unsigned char> junk(600, 'x');
  SongRenderer renderer(junk.data(), junk.size());
  EXPECT_EQ(renderer.Start(), StartResult::kNotModule);
  std::vector<signed char> out(200, 5);
  renderer.Render(out.data(), 100);
  EXPECT_EQ(out, std::vector<signed char>(200, 0));
  renderer.Seek(1000);
  EXPECT_EQ(renderer.GetFrame(), 0);
}

TEST(SongRendererTest, TwoRenderersInterleavedAreIndependent) {
  std::vector<unsigned char> a = ReadDemoModule("neon_drift.kwm"), b = ReadDemoModule("harbor_lights.kwm");
  std::vector<signed char> aRef = RenderDemo(a, 4 * 44100), bRef = RenderDemo(b, 4 * 44100);
  SongRenderer ra(a.data(), a.size()), rb(b.data(), b.size());
  ASSERT_EQ(ra.Start(), StartResult::kPlaying);
  ASSERT_EQ(rb.Start(), StartResult::kPlaying);
  std::vector<signed char> aGot, bGot;
  for (int i = 0; i < 4 * 10; ++i) {
    auto pa = Take(ra, 4410), pb = Take(rb, 4410);
    aGot.insert(aGot.end(), pa.begin(), pa.end());
    bGot.insert(bGot.end(), pb.begin(), pb.end());
  }
  EXPECT_TRUE(SameFrames(aRef, 0, aGot));
  EXPECT_TRUE(SameFrames(bRef, 0, bGot));
}

}  // namespace
