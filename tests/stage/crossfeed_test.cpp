// SPDX-License-Identifier: MIT
// The stage's crossfeed against libbs2b itself: the same stream through the
// stage with the crossfeed on, and through the stage without it and then
// libbs2b, at every level, with level changes, clears and switching off and
// on mid-stream, in pulls of odd sizes; float within 1e-5 of full scale,
// 16-bit within 1, both held within full scale as libbs2b holds them, and the
// same floats as from one pull between changes; pulled as 16-bit samples, the
// float output converted, sample for sample.
#include <gtest/gtest.h>

#include <bs2b/bs2b.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kwplay/output_stage.h"

namespace {

constexpr long long kFrames = 100000;

// An exact stream that exercises both filters: a slow square on the left, a
// slower ramp on the right, a little noise on both, and a stretch at full
// scale (both ends of the byte range).
std::vector<signed char> Stream() {
  std::vector<signed char> bytes(2 * kFrames);
  uint32_t noise = 12345;
  for (long long i = 0; i < kFrames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const int jitter = static_cast<int>(noise >> 27) - 16;
    int left = (i / 150) % 2 ? 90 : -90, right = static_cast<int>(i % 1200) / 5 - 120;
    if (i >= 40000 && i < 42000) {
      left = (i / 40) % 2 ? 127 : -128, right = -left - 1;
    } else {
      left += jitter, right -= jitter;
    }
    bytes[2 * i] = static_cast<signed char>(std::clamp(left, -128, 127));
    bytes[2 * i + 1] = static_cast<signed char>(std::clamp(right, -128, 127));
  }
  return bytes;
}

uint32_t Bs2bLevel(Crossfeed level) {
  switch (level) {
    case Crossfeed::kCmoy: return BS2B_CMOY_CLEVEL;
    case Crossfeed::kJmeier: return BS2B_JMEIER_CLEVEL;
    default: return BS2B_DEFAULT_CLEVEL;
  }
}

// From frame `at` on: the level (kOff switches the crossfeed off), whether
// the stream jumps there (the stage empties the filter), and a new width
// (which the stage glides to over the next frames) unless negative.
struct Change {
  long long at;
  Crossfeed level;
  bool jump = false;
  double width = -1;
};

struct Case {
  const char* name;
  double width, gain;
  std::vector<Change> changes;
};

TEST(Crossfeed, MatchesLibbs2b) {
  const Case cases[] = {
      {"default level, plain width and gain", 100, 0, {{0, Crossfeed::kDefault}}},
      {"cmoy, narrowed and quieter", 50, -3, {{0, Crossfeed::kCmoy}}},
      {"jmeier, widened and loud enough to clip", 200, 12, {{0, Crossfeed::kJmeier}}},
      {"levels changed, a jump, off and on again",
       150,
       6,
       {{0, Crossfeed::kDefault},
        {20001, Crossfeed::kJmeier},
        {30000, Crossfeed::kCmoy, true},
        {50003, Crossfeed::kOff},
        {60000, Crossfeed::kDefault},
        {70002, Crossfeed::kJmeier}}},
      {"width changed while crossfeeding", 100, -1, {{0, Crossfeed::kCmoy}, {10003, Crossfeed::kCmoy, false, 180}}},
  };
  const std::vector<signed char> in = Stream();
  // Pull sizes that put the changes at every place within a run of frames.
  const long long pulls[] = {1, 3, 882, 5, 1023, 2, 4, 7, 4096, 6};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `sixteen` is `stage` again, pulled straight into 16-bit samples.
    OutputStage stage, plain, sixteen;
    for (OutputStage* s : {&stage, &plain, &sixteen}) s->SetWidth(c.width), s->SetGain(c.gain);
    t_bs2bdp reference = bs2b_open();
    ASSERT_NE(reference, nullptr);
    std::vector<float> got(2 * kFrames), expected(2 * kFrames);
    std::vector<int16_t> pulled16(2 * kFrames);
    size_t next = 0, pull = 0;
    Crossfeed level = Crossfeed::kOff;
    long long clipped = 0, worst16 = 0;
    double worst = 0.0;
    for (long long at = 0; at < kFrames;) {
      long long run = std::min(pulls[pull++ % std::size(pulls)], kFrames - at);
      if (next < c.changes.size() && c.changes[next].at == at) {
        const Change& change = c.changes[next++];
        stage.SetCrossfeed(change.level), sixteen.SetCrossfeed(change.level);
        if (change.jump) stage.Restart(), plain.Restart(), sixteen.Restart();
        if (change.width >= 0)
          for (OutputStage* s : {&stage, &plain, &sixteen}) s->SetWidth(change.width);
        // libbs2b's filter starts from silence when switched on or after a jump.
        if (change.level != Crossfeed::kOff) {
          if (level == Crossfeed::kOff || change.jump) bs2b_clear(reference);
          bs2b_set_level(reference, Bs2bLevel(change.level));
        }
        level = change.level;
      }
      if (next < c.changes.size()) run = std::min(run, c.changes[next].at - at);
      stage.Process(in.data() + 2 * at, got.data() + 2 * at, run);
      plain.Process(in.data() + 2 * at, expected.data() + 2 * at, run);
      sixteen.Process(in.data() + 2 * at, pulled16.data() + 2 * at, run);
      if (level != Crossfeed::kOff) bs2b_cross_feed_f(reference, expected.data() + 2 * at, static_cast<int>(run));
      at += run;
    }
    bs2b_close(reference);
    // The same stream in one pull from each change to the next: the same
    // floats, however the pulls split the frames.
    OutputStage whole;
    whole.SetWidth(c.width), whole.SetGain(c.gain);
    std::vector<float> wholeOut(2 * kFrames);
    for (size_t k = 0; k < c.changes.size(); ++k) {
      const Change& change = c.changes[k];
      whole.SetCrossfeed(change.level);
      if (change.jump) whole.Restart();
      if (change.width >= 0) whole.SetWidth(change.width);
      const long long end = k + 1 < c.changes.size() ? c.changes[k + 1].at : kFrames;
      whole.Process(in.data() + 2 * change.at, wholeOut.data() + 2 * change.at, end - change.at);
    }
    EXPECT_TRUE(wholeOut == got) << "the output depends on how the frames are pulled";
    std::vector<int16_t> got16(got.size());
    OutputStage::ToS16(got.data(), got16.data(), got.size());
    EXPECT_TRUE(pulled16 == got16) << "16-bit output is not the float output converted";
    for (size_t i = 0; i < got.size(); ++i) {
      worst = std::max(worst, static_cast<double>(std::fabs(got[i] - expected[i])));
      worst16 = std::max(worst16, std::llabs(got16[i] - static_cast<long long>(OutputStage::SampleToS16(expected[i]))));
      // Where libbs2b held a sample at full scale, the stage holds it there too.
      if (std::fabs(expected[i]) == 1.0f) {
        if (std::fabs(got[i]) > 1.0f) ADD_FAILURE() << "sample " << i << " beyond full scale: " << got[i];
        ++clipped;
      }
    }
    EXPECT_LE(worst, 1e-5);
    EXPECT_LE(worst16, 1);
    if (c.gain > 0) {
      EXPECT_GT(clipped, 0) << "the case is meant to reach full scale";
    }
  }
}

}  // namespace
