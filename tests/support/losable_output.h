// SPDX-License-Identifier: MIT
// A sound device a test can take away: the core's pulled output behind a
// finder the test controls. `lost` makes the open unit say it stopped for good,
// as SDL marks a device that went away; `missing` makes the next open find none.
#pragma once

#include "kwplay/audio_output.h"

namespace kwtest {

struct TestDevice {
  bool lost = false;
  bool missing = false;
  int opened = 0;  // how many times an output was looked for
};
inline TestDevice testDevice;

class LosableOutput : public AudioOutput {
 public:
  explicit LosableOutput(AudioOutput* pulled) : pulled(pulled) {}
  ~LosableOutput() override { delete pulled; }
  bool Open() override { return pulled->Open(); }
  bool Initialize() override { return pulled->Initialize(); }
  bool SetStreamFormat(const StreamFormat& format) override { return pulled->SetStreamFormat(format); }
  bool SetInputCallback(RenderCallback callback, void* refCon) override {
    return pulled->SetInputCallback(callback, refCon);
  }
  bool Start() override { return pulled->Start(); }
  bool Stop() override { return pulled->Stop(); }
  bool Close() override { return pulled->Close(); }
  bool Lost() override { return testDevice.lost; }
  const char* Reason() const override { return testDevice.lost ? "the device went away" : pulled->Reason(); }

 private:
  AudioOutput* pulled;
};

// The finder to install with SetAudioOutputFinder.
inline AudioOutput* FindLosableOutput(const char** reason) {
  ++testDevice.opened;
  if (testDevice.missing) {
    *reason = "no device here";
    return nullptr;
  }
  testDevice.lost = false;  // a device that opens is there again
  AudioOutput* pulled = FindPulledOutput(reason);
  return pulled ? new LosableOutput(pulled) : nullptr;
}

}  // namespace kwtest
