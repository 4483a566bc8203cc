// SPDX-License-Identifier: MIT
// Moving in a song through the C API: seeks by frame, time and tick land on
// the core's uninterrupted stream; passes end the song (or never do); muting
// and the voice levels; the sequencer position.
#include <algorithm>
#include <random>
#include <string>

#include "library_fixture.h"
#include "song_text.h"

using namespace kwtest;

namespace {

std::vector<signed char> Take(kwplay_song* song, int64_t frames) {
  std::vector<signed char> out(2 * static_cast<size_t>(frames));
  EXPECT_EQ(kwplay_render_s8(song, reinterpret_cast<int8_t*>(out.data()), frames), frames);
  return out;
}

std::vector<signed char> Slice(const std::vector<signed char>& stream, int64_t at, int64_t frames) {
  return {stream.begin() + 2 * at, stream.begin() + 2 * (at + frames)};
}

class PlaybackTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    bytes = ReadModule(DemoPath(GetParam()));
    song = OpenBytes(bytes);
    ASSERT_TRUE(song);
    length = kwplay_get_length_frames(song.get());
    // Two passes and a little: far enough to cross the jump back to the start.
    reference = CoreStream(bytes, 2 * length + 44100);
  }
  std::vector<unsigned char> bytes;
  SongHandle song;
  int64_t length = 0;
  std::vector<signed char> reference;
};

TEST_P(PlaybackTest, SeeksLandOnTheUninterruptedStream) {
  kwplay_song* s = song.get();
  ASSERT_EQ(kwplay_set_passes(s, 2), KWPLAY_OK);
  constexpr int64_t kSpan = 2000;
  std::vector<int64_t> targets = {length / 2, 0, 881, 882, 883, length - kSpan, length, length + 17, 2 * length - kSpan, 3};
  std::mt19937 random(14);
  for (int i = 0; i < 12; ++i) targets.push_back(static_cast<int64_t>(random() % (2 * length - kSpan)));
  for (int64_t target : targets) {
    SCOPED_TRACE("frame " + std::to_string(target));
    ASSERT_EQ(kwplay_seek_frame(s, target), KWPLAY_OK);
    EXPECT_EQ(kwplay_get_position_frames(s), target);
    EXPECT_EQ(Take(s, kSpan), Slice(reference, target, kSpan));
  }
  // Time rounds to the nearest frame; a tick is its first frame.
  ASSERT_EQ(kwplay_seek_seconds(s, 1.2345), KWPLAY_OK);
  EXPECT_EQ(kwplay_get_position_frames(s), 54441);
  EXPECT_DOUBLE_EQ(kwplay_get_position_seconds(s), 54441 / 44100.0);
  EXPECT_EQ(Take(s, 100), Slice(reference, 54441, 100));
  ASSERT_EQ(kwplay_seek_tick(s, 321), KWPLAY_OK);
  EXPECT_EQ(kwplay_get_position_frames(s), 321 * 882);
  EXPECT_EQ(Take(s, 100), Slice(reference, 321 * 882, 100));
  // Past the end of the last pass: at the end, nothing more to render.
  ASSERT_EQ(kwplay_seek_frame(s, 2 * length + 5000), KWPLAY_OK);
  EXPECT_EQ(kwplay_get_position_frames(s), 2 * length);
  int8_t frame[2];
  EXPECT_EQ(kwplay_render_s8(s, frame, 1), 0);
}

TEST_P(PlaybackTest, PassesEndTheSongOrNever) {
  kwplay_song* s = song.get();
  EXPECT_EQ(kwplay_get_passes(s), 1);
  ASSERT_EQ(kwplay_set_passes(s, 2), KWPLAY_OK);
  std::vector<signed char> two = RenderAll(s, 3001);
  EXPECT_EQ(two, Slice(reference, 0, 2 * length));
  // Forever: the stream goes on past any pass, still the core's.
  ASSERT_EQ(kwplay_set_passes(s, 0), KWPLAY_OK);
  EXPECT_EQ(Take(s, 44100), Slice(reference, 2 * length, 44100));
  // Fewer passes than already played: the song is over where it stands.
  ASSERT_EQ(kwplay_set_passes(s, 1), KWPLAY_OK);
  int8_t frame[2];
  EXPECT_EQ(kwplay_render_s8(s, frame, 1), 0);
  EXPECT_EQ(kwplay_get_position_frames(s), 2 * length + 44100);
  // Back inside the pass, the last call stops exactly at its end.
  ASSERT_EQ(kwplay_seek_frame(s, length - 10), KWPLAY_OK);
  std::vector<int8_t> tail(2 * 50);
  EXPECT_EQ(kwplay_render_s8(s, tail.data(), 50), 10);
}

// Muting is the core's: the other voices unchanged, the divisor kept; all
// voices muted is silence, and unmuting goes on with the song where it is.
TEST_P(PlaybackTest, MutedVoicesAreTheCoresAndComeBackInPlace) {
  kwplay_song* s = song.get();
  for (unsigned mask : {1u, 6u, 9u}) {
    SCOPED_TRACE("mask " + std::to_string(mask));
    SongHandle muted = OpenBytes(bytes);
    ASSERT_EQ(kwplay_set_mute_mask(muted.get(), mask), KWPLAY_OK);
    EXPECT_EQ(kwplay_get_mute_mask(muted.get()), mask);
    EXPECT_EQ(Take(muted.get(), 5 * 44100), CoreStream(bytes, 5 * 44100, mask));
  }
  ASSERT_EQ(kwplay_set_mute_mask(s, 15), KWPLAY_OK);
  std::vector<signed char> silent = Take(s, 3 * 882);
  EXPECT_EQ(silent, std::vector<signed char>(silent.size(), 0));
  ASSERT_EQ(kwplay_set_mute_mask(s, 0), KWPLAY_OK);
  EXPECT_EQ(Take(s, 44100), Slice(reference, 3 * 882, 44100));
}

TEST_P(PlaybackTest, LevelsAndSequencerFollowTheSong) {
  kwplay_song* s = song.get();
  int step = -1, row = -1, speed = -1;
  ASSERT_EQ(kwplay_get_sequencer(s, &step, &row, &speed), KWPLAY_OK);
  EXPECT_EQ(step, 0);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(speed, 6);
  int loudest = 0;
  for (int block = 0; block < 500; ++block) {
    Take(s, 882);
    for (int v = 0; v < 4; ++v) {
      int level = kwplay_get_voice_level(s, v);
      ASSERT_GE(level, 0);
      ASSERT_LE(level, 64);
      loudest = std::max(loudest, level);
    }
  }
  EXPECT_GT(loudest, 0) << "ten seconds of a demo song without a sounding voice";
  ASSERT_EQ(kwplay_get_sequencer(s, &step, nullptr, nullptr), KWPLAY_OK);
  EXPECT_GT(step, 0) << "ten seconds without leaving the first step";
  // A seek moves the sequencer with it.
  ASSERT_EQ(kwplay_seek_frame(s, 0), KWPLAY_OK);
  Take(s, 1);
  ASSERT_EQ(kwplay_get_sequencer(s, &step, &row, nullptr), KWPLAY_OK);
  EXPECT_EQ(step, 0);
  EXPECT_EQ(row, 0);
}

INSTANTIATE_TEST_SUITE_P(Demo, PlaybackTest, ::testing::ValuesIn(kDemoSongs));

// A pass longer than the hour songs were once cut at: 60 steps of 16 rows at
// speed 255, a tone sounding throughout. Reported as it is and played whole.
TEST(LongPass, AnEightyOneMinutePassIsReportedAndPlayedWhole) {
  std::string text = "song \"Long Pass\"\nsample 1 \"tone\" shape square length 64 loop 0 64\n";
  text += "pattern slow\nC-2 01 2 FF\n";
  for (int row = 1; row < 16; ++row) text += "---\n";
  text += "pattern rest\n";
  for (int row = 0; row < 16; ++row) text += "---\n";
  for (int step = 0; step < 60; ++step) text += "step slow rest rest rest\n";
  std::vector<uint8_t> image;
  kwcompose::ComposeError error;
  ASSERT_TRUE(kwcompose::ComposeSong(text, {}, image, error)) << error.line << ": " << error.message;
  SongHandle song = OpenBytes(image);
  ASSERT_TRUE(song);
  kwplay_song* s = song.get();
  const int64_t ticks = 5 + 60 * 16 * 255;  // the first row on tick 6, then 255 ticks a row
  EXPECT_EQ(kwplay_get_length_ticks(s), ticks);
  EXPECT_EQ(kwplay_get_length_capped(s), 0);
  EXPECT_NEAR(kwplay_get_length_seconds(s), 81.6 * 60, 1.0);
  const int64_t length = ticks * KWPLAY_FRAMES_PER_TICK;
  std::vector<int8_t> pull(2 * 65536);
  int64_t played = 0, got = 0;
  while ((got = kwplay_render_s8(s, pull.data(), 65536)) > 0) played += got;
  EXPECT_EQ(got, 0);
  EXPECT_EQ(played, length);
  // Still sounding at the very end: the pass was not cut short.
  ASSERT_EQ(kwplay_seek_frame(s, length - 882), KWPLAY_OK);
  ASSERT_EQ(kwplay_render_s8(s, pull.data(), 882), 882);
  EXPECT_NE(std::count(pull.begin(), pull.begin() + 2 * 882, 0), 2 * 882);
}

}  // namespace
