// SPDX-License-Identifier: MIT
// Opening and closing the output unit: every step in order, the exact text of
// a failing step followed by its reason, and the states a failure leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kwplay/audio_output.h"
#include "kwplay/device_output.h"
#include "kwplay/module.h"
#include "kwplay/player.h"
#include "kwplay/sound_player.h"
#include "module_builder.h"
#include "pulled_stream.h"

using namespace kwtest;

namespace {

// What the fake unit saw. `failOnce` names the step that fails next; it then
// succeeds again, so the sound player's destructor can still close the unit.
struct FakeLog {
  std::vector<std::string> calls;
  std::string failOnce;
  bool lost = false;  // the device went away while playing
  int alive = 0;
  StreamFormat format{};
  RenderCallback callback = nullptr;
  void* refCon = nullptr;
};
FakeLog fake;

class FakeOutput : public AudioOutput {
 public:
  FakeOutput() { ++fake.alive; }
  ~FakeOutput() override { --fake.alive; }
  bool Open() override { return Step("Open"); }
  bool Initialize() override { return Step("Initialize"); }
  bool SetStreamFormat(const StreamFormat& format) override {
    fake.format = format;
    return Step("SetStreamFormat");
  }
  bool SetInputCallback(RenderCallback callback, void* refCon) override {
    fake.callback = callback;
    fake.refCon = refCon;
    return Step(callback ? "Attach" : "Detach");
  }
  bool Start() override { return Step("Start"); }
  bool Stop() override { return Step("Stop"); }
  bool Close() override { return Step("Close"); }
  bool Lost() override {
    if (fake.lost) reason = "fake device unplugged";
    return fake.lost;
  }
  const char* Reason() const override { return reason.c_str(); }

 private:
  bool Step(const std::string& name) {
    fake.calls.push_back(name);
    if (fake.failOnce != name) return true;
    fake.failOnce.clear();
    reason = "fake " + name + " failed";
    return false;
  }
  std::string reason;
};

AudioOutput* FindFake(const char** reason) {
  fake.calls.push_back("Find");
  if (fake.failOnce == "Find") {
    fake.failOnce.clear();
    *reason = "no output here";
    return nullptr;
  }
  return new FakeOutput;
}

using Calls = std::vector<std::string>;
const Calls kStartCalls = {"Find", "Open", "Initialize", "SetStreamFormat", "Attach", "Start"};
const Calls kStopCalls = {"Stop", "Detach", "Close"};

Calls Plus(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class OutputUnitTest : public testing::Test {
 protected:
  void SetUp() override {
    fake = FakeLog{};
    SetOutputReporter(&PrintOutputFailure);  // as the programs print failures
    ASSERT_EQ(module.Init(), LoadResult::kLoaded);
  }
  void TearDown() override { EXPECT_EQ(fake.alive, 0); }

  kwtest::OutputFinderScope finder{&FindFake};

  HeapImage image{ModuleBuilder().AddStep(1, 1, 1, 1).Build()};
  Module module{image.data(), image.size()};
};

}  // namespace

TEST_F(OutputUnitTest, OpensAndClosesInOrder) {
  LSoundPlayer sp(&module);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(sp.Initialize(4, true));
  EXPECT_EQ(fake.calls, kStartCalls);
  EXPECT_EQ(fake.format.sampleRate, 44100.0);
  EXPECT_EQ(fake.format.channels, 2);
  EXPECT_EQ(fake.format.bitsPerChannel, 8);
  EXPECT_TRUE(fake.format.isSigned);
  EXPECT_EQ(fake.callback, &LSoundPlayer::audioCallback);
  EXPECT_EQ(fake.refCon, &sp);  // each pull finds its own sound player
  EXPECT_NE(sp.GetOutputUnit(), nullptr);
  EXPECT_NE(sp.GetBlock(), nullptr);
  EXPECT_EQ(sp.GetCursor(), 1764);  // the first pull begins with a tick
  EXPECT_EQ(sp.GetNumChannels(), 4);

  // While a unit is open, a second Initialize is refused without a word.
  EXPECT_FALSE(sp.Initialize(4, true));
  EXPECT_EQ(fake.calls, kStartCalls);

  ASSERT_TRUE(sp.CleanUp());
  EXPECT_EQ(fake.calls, Plus(kStartCalls, kStopCalls));
  EXPECT_EQ(fake.alive, 0);
  EXPECT_EQ(sp.GetOutputUnit(), nullptr);
  EXPECT_EQ(sp.GetBlock(), nullptr);

  EXPECT_TRUE(sp.CleanUp());  // nothing open: nothing to do
  EXPECT_EQ(fake.calls, Plus(kStartCalls, kStopCalls));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(OutputUnitTest, NullModuleOrNeverOpenedTouchesNoUnit) {
  testing::internal::CaptureStdout();
  {
    LSoundPlayer noModule(nullptr);
    EXPECT_FALSE(noModule.Initialize(4, true));
    LSoundPlayer neverOpened(&module);
    EXPECT_TRUE(neverOpened.CleanUp());
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(OutputUnitTest, FailedStartPrintsTheStepAndItsReason) {
  struct Case { const char* step; const char* text; bool unitOpen; };
  const Case cases[] = {
      {"Find", "Failed to start CoreAudio: FindNextComponent returned NULL\nno output here\n", false},
      {"Open", "OpenAComponent\nfake Open failed\n", false},
      {"Initialize", "AudioUnitInitialize\nfake Initialize failed\n", true},
      {"SetStreamFormat", "AudioUnitSetProperty (kAudioUnitProperty_StreamFormat)\nfake SetStreamFormat failed\n", true},
      {"Attach", "AudioUnitSetProperty (kAudioUnitProperty_SetInputCallback)\nfake Attach failed\n", true},
      {"Start", "AudioOutputUnitStart\nfake Start failed\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    fake = FakeLog{};
    fake.failOnce = c.step;
    LSoundPlayer sp(&module);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(sp.Initialize(4, true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
    EXPECT_EQ(fake.calls.back(), c.step);
    EXPECT_EQ(sp.GetOutputUnit() != nullptr, c.unitOpen);
    EXPECT_EQ(fake.alive, c.unitOpen ? 1 : 0);

    size_t before = fake.calls.size();
    testing::internal::CaptureStdout();
    if (c.unitOpen) {
      EXPECT_FALSE(sp.Initialize(4, true));  // the failed start still holds the unit
    }
    EXPECT_TRUE(sp.CleanUp());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Calls(fake.calls.begin() + static_cast<long>(before), fake.calls.end()), c.unitOpen ? kStopCalls : Calls{});
    EXPECT_EQ(fake.alive, 0);
    EXPECT_EQ(sp.GetOutputUnit(), nullptr);
    EXPECT_EQ(sp.GetBlock(), nullptr);
  }
}

// The engine only reports: with no reporter installed, a failed start and a
// failed close print nothing.
TEST_F(OutputUnitTest, WithoutAReporterNothingIsPrinted) {
  SetOutputReporter(nullptr);
  testing::internal::CaptureStdout();
  for (const char* step : {"Find", "Start", "Close"}) {
    fake = FakeLog{};
    fake.failOnce = step;
    LSoundPlayer sp(&module);
    bool started = sp.Initialize(4, true);
    EXPECT_EQ(started, std::string(step) == "Close") << step;
    EXPECT_EQ(sp.CleanUp(), std::string(step) != "Close") << step;
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A start that failed before any unit opened can be tried again on the same
// sound player; what the first try allocated goes (the leak checker sees it).
TEST_F(OutputUnitTest, StartTriedAgainAfterNoOutputWasFound) {
  LSoundPlayer sp(&module);
  testing::internal::CaptureStdout();
  fake.failOnce = "Find";
  EXPECT_FALSE(sp.Initialize(4, true));
  EXPECT_TRUE(sp.Initialize(4, true));
  testing::internal::GetCapturedStdout();
  EXPECT_NE(sp.GetBlock(), nullptr);
  EXPECT_TRUE(sp.CleanUp());
  EXPECT_EQ(sp.GetBlock(), nullptr);
}

TEST_F(OutputUnitTest, FailedCleanUpPrintsTheStepAndKeepsEverything) {
  struct Case { const char* step; const char* text; };
  const Case cases[] = {
      {"Stop", "AudioOutputUnitStop\nfake Stop failed\n"},
      {"Detach", "AudioUnitSetProperty (kAudioUnitProperty_SetInputCallback)\nfake Detach failed\n"},
      {"Close", "CloseComponent\nfake Close failed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    fake = FakeLog{};
    LSoundPlayer sp(&module);
    ASSERT_TRUE(sp.Initialize(4, true));
    AudioOutput* unit = sp.GetOutputUnit();
    const signed char* buffer = sp.GetBlock();
    fake.failOnce = c.step;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(sp.CleanUp());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
    EXPECT_EQ(fake.calls.back(), c.step);
    EXPECT_EQ(sp.GetOutputUnit(), unit);
    EXPECT_EQ(sp.GetBlock(), buffer);
    EXPECT_EQ(sp.GetNumChannels(), 4);
    EXPECT_EQ(fake.alive, 1);
  }
}

TEST_F(OutputUnitTest, PlayerStartReportsAFailedOutput) {
  fake.failOnce = "Find";
  Player player(&module, true);
  testing::internal::CaptureStdout();
  EXPECT_EQ(player.Start(), StartResult::kNoOutput);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Failed to start CoreAudio: FindNextComponent returned NULL\nno output here\n");
}

// A device that goes away while playing: the player can tell why, and
// stopping still closes the unit in order and frees everything.
TEST_F(OutputUnitTest, LostOutputIsToldAndStillClosesInOrder) {
  testing::internal::CaptureStdout();
  {
    Player player(&module, true);
    ASSERT_EQ(player.Start(), StartResult::kPlaying);
    EXPECT_EQ(player.OutputLost(), nullptr);
    fake.lost = true;
    ASSERT_NE(player.OutputLost(), nullptr);
    EXPECT_STREQ(player.OutputLost(), "fake device unplugged");
    EXPECT_EQ(player.Stop(), 0);
    EXPECT_EQ(player.OutputLost(), nullptr);
  }
  EXPECT_EQ(fake.calls, Plus(kStartCalls, kStopCalls));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}
