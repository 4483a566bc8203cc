// SPDX-License-Identifier: MIT
// The shared key table, the 8-entry jumps with their latch, and the drum's
// rotation step that moves the selection one entry.
#include <string>

#include "drum_list.h"
#include "jukebox_fixture.h"
#include "keys.h"
#include "kwplay/output_stage.h"

namespace {

class KeysTest : public JukeboxTest {
 protected:
  void Entries(int count) {
    for (int i = 0; i < count; ++i) dirlister.Add("entry" + std::to_string(i));
  }
  // One drawn frame, as far as the list goes: the rotation step, then the keys.
  void Frame() {
    if (dirlister.GetDirItemCount() > 0) StepRotation();
    HandleKeys();
  }
};

TEST_F(KeysTest, CharacterAndSpecialKeysShareOneTable) {
  SpecialKeyboardDown(101, 0, 0);  // cursor up
  EXPECT_EQ(keys['e'], 1);
  KeyboardUp('e', 0, 0);
  EXPECT_EQ(keys[101], 0);
  KeyboardDown(12, 0, 0);  // Control-L lands on F12's entry
  EXPECT_EQ(keys[kKeyF12], 1);
  SpecialKeyboardDown(112, 0, 0);  // freeglut's left Shift
  EXPECT_EQ(keys[112], 1);
  SpecialKeyboardDown(256, 0, 0);
  SpecialKeyboardDown(-1, 0, 0);
  SpecialKeyboardUp(300, 0, 0);
  int down = 0;
  for (int k : keys) down += k;
  EXPECT_EQ(down, 2);
}

TEST_F(KeysTest, JumpsWrapAroundTheList) {
  const struct {
    int count, from, key, to;
  } cases[] = {
      {20, 15, kKeyRight, 3}, {20, 3, kKeyLeft, 15}, {5, 4, kKeyRight, 2},
      {5, 2, kKeyLeft, 4},    {1, 0, kKeyRight, 0},  {20, 0, kKeyRight, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " entries, from " << c.from << ", key " << c.key);
    ResetJukebox();
    Entries(c.count);
    disppos = c.from;
    keys[c.key] = 1;
    HandleKeys();
    EXPECT_EQ(disppos, c.to);
  }
}

TEST_F(KeysTest, OneJumpUntilBothJumpKeysAreUp) {
  Entries(20);
  keys[kKeyRight] = 1;
  for (int frame = 0; frame < 5; ++frame) HandleKeys();
  EXPECT_EQ(disppos, 8);

  keys[kKeyLeft] = 1;  // right still down: both held, still latched
  keys[kKeyRight] = 0;
  HandleKeys();
  EXPECT_EQ(disppos, 8);

  keys[kKeyLeft] = 0;
  HandleKeys();
  keys[kKeyLeft] = 1;
  keys[kKeyRight] = 1;  // both pressed in one frame: only the jump forward
  HandleKeys();
  EXPECT_EQ(disppos, 16);
}

TEST_F(KeysTest, EmptyListIgnoresEveryKeyButTheQuitKeys) {
  for (int key : {kKeyLeft, kKeyRight, kKeyReturn}) keys[key] = 1;
  HandleKeys();
  EXPECT_EQ(disppos, 0);
  EXPECT_EQ(keypressed, 0);
}

TEST_F(KeysTest, UpWinsOverDown) {
  keys[kKeyDown] = keys[kKeyUp] = 1;
  HandleKeys();
  EXPECT_EQ(drotpos, -0.5f);
}

// Frames from the press until the selection has moved and the drum rests again.
TEST_F(KeysTest, OnePressMovesOneEntryIn25FramesDownAnd26Up) {
  const struct {
    int key, frames, to;
  } cases[] = {{kKeyDown, 25, 1}, {kKeyUp, 26, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ResetJukebox();
    Entries(5);
    rotpos = kRestAngle;
    keys[c.key] = 1;
    HandleKeys();  // pressed during one frame only
    keys[c.key] = 0;
    int frames = 0;
    do {
      Frame();
      ++frames;
    } while (drotpos != 0.0f && frames < 100);
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(disppos, c.to);
    EXPECT_EQ(rotpos, kRestAngle);
  }
}

TEST_F(KeysTest, FirstPressFromTheStartAngle) {
  Entries(5);
  keys[kKeyDown] = 1;
  HandleKeys();
  Frame();  // 12.357142 lies in the rest window: settles, no move
  EXPECT_EQ(disppos, 0);
  EXPECT_EQ(rotpos, kRestAngle);
  EXPECT_EQ(drotpos, 0.5f);  // still held: set again after the rest

  ResetJukebox();
  Entries(5);
  keys[kKeyUp] = 1;
  HandleKeys();
  StepRotation();  // 13.357142 is past a name: the previous entry at once
  EXPECT_EQ(disppos, 4);
  EXPECT_EQ(rotpos, 0.0f);
}

TEST_F(KeysTest, HeldKeyKeepsStepping) {
  Entries(3);
  rotpos = kRestAngle;
  keys[kKeyDown] = 1;
  HandleKeys();
  for (int frame = 0; frame < 3 * 25; ++frame) Frame();
  EXPECT_EQ(disppos, 0);  // three entries on, round to the first
}

TEST_F(KeysTest, VisibleEntriesRepeatAShortList) {
  Entries(3);
  int entries[kNameSlots];
  VisibleEntries(entries);
  const int expected[kNameSlots] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2};
  for (int i = 0; i < kNameSlots; ++i) EXPECT_EQ(entries[i], expected[i]) << "slot " << i;

  ResetJukebox();
  Entries(1);
  VisibleEntries(entries);
  for (int e : entries) EXPECT_EQ(e, 0);

  ResetJukebox();
  Entries(20);
  disppos = 19;
  VisibleEntries(entries);
  EXPECT_EQ(entries[0], 13);
  EXPECT_EQ(entries[kSelectedSlot], 19);
  EXPECT_EQ(entries[7], 0);
}

}  // namespace

TEST_F(KeysTest, ListeningKeysStepTheWidthAndVolumeOncePerPress) {
  OutputStage& stage = ListeningStage();
  const struct {
    int key;
    double width, gain;
  } presses[] = {{']', 110, 0}, {']', 120, 0}, {'[', 110, 0}, {'-', 110, -1}, {'+', 110, 0}, {'=', 110, 1}};
  for (const auto& p : presses) {
    SCOPED_TRACE(static_cast<char>(p.key));
    keys[p.key] = 1;
    for (int frame = 0; frame < 5; ++frame) Frame();  // held: still one step
    keys[p.key] = 0;
    Frame();
    EXPECT_EQ(stage.GetWidth(), p.width);
    EXPECT_EQ(stage.GetGain(), p.gain);
  }
  stage.SetWidth(OutputStage::kPlainWidth);
  stage.SetGain(0);
  EXPECT_FALSE(stage.IsOn());
}
