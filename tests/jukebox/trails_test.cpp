// SPDX-License-Identifier: MIT
// The waveform trails: one refill a frame, a trail back every 17 frames, and
// what a refill copies from the play buffer.
#include <chrono>
#include <thread>

#include "drum_list.h"
#include "jukebox_fixture.h"
#include "keys.h"
#include "kwplay/default_player.h"
#include "kwplay/sound_player.h"
#include "trails.h"
#include "tone_module.h"

namespace {

// The record refilled by this frame's step, or -1.
int StepAndFindRefill() {
  StepDisps();
  int found = -1;
  for (int i = 0; i < kTrails; ++i)
    if (disp[i].depth == 0.0f) {
      EXPECT_EQ(found, -1) << "two refills in one frame";
      found = i;
    }
  return found;
}

TEST(Trails, RefillRule) {
  InitDisp();
  // The first sixteen frames bring the trails in one by one; the 17th refills none.
  for (int frame = 0; frame < 16; ++frame) EXPECT_EQ(StepAndFindRefill(), frame);
  EXPECT_EQ(StepAndFindRefill(), -1);
  // From then on each comes back 17 frames after its last refill.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kTrails; ++i) EXPECT_EQ(StepAndFindRefill(), i) << "round " << round;
    EXPECT_EQ(StepAndFindRefill(), -1);
  }
  EXPECT_EQ(disp[0].brightness, 1.0f - 16 * 0.0625f);
}

TEST(Trails, RefillCopiesBothChannelsJoinedAtZero) {
  signed char block[kPlayBufferBytes];
  for (int i = 0; i < kPlayBufferBytes; ++i) block[i] = static_cast<signed char>(i % 2 ? -(i % 100) : i % 100);
  InitDisp();
  playbuffer = block;
  StepDisps();
  playbuffer = nullptr;
  const DispLine& line = disp[0];
  EXPECT_EQ(line.depth, 0.0f);
  EXPECT_EQ(line.brightness, 1.0f);
  for (int k = 0; k < 128; ++k) {
    SCOPED_TRACE(k);
    bool joint = k >= 126;
    EXPECT_EQ(line.samples[k], joint ? 0 : block[2 * k]);
    EXPECT_EQ(line.samples[128 + k], k <= 1 ? 0 : block[2 * k + 1]);
  }

  // With no output open a refilled trail is flat.
  StepDisps();
  for (signed char s : disp[1].samples) EXPECT_EQ(s, 0);
  for (signed char s : disp[2].samples) EXPECT_EQ(s, -128);  // not yet refilled
}

// While a module plays the audio thread rewrites the play buffer; the trails
// pick up its sound (and under ThreadSanitizer, read it without a race).
TEST_F(JukeboxTest, TrailsShowAPlayingModule) {
  WriteFile("song.mod", ToneModule());
  ListFolder();
  keys[kKeyReturn] = 1;
  HandleKeys();
  keys[kKeyReturn] = 0;
  ASSERT_NE(playbuffer, nullptr);
  InitDisp();
  bool sound = false;
  for (int frame = 0; frame < 500 && !sound; ++frame) {
    StepDisps();
    for (const DispLine& line : disp)
      if (line.depth == 0.0f)
        for (signed char s : line.samples) sound |= s != 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(sound);
}

}  // namespace
