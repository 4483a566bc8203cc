// SPDX-License-Identifier: MIT
// A missing or vanished sound device: stopping cleanly and telling the user.
#include "output_problems.h"

#include <string>

#include "kwplay/device_output.h"
#include "message_line.h"
#include "playing_song.h"

namespace {

// The device's word: its own state.
struct DeviceWord {
  bool noDevice = false;
  std::string said;  // what we last put in the message line; empty: nothing
};

DeviceWord& Word() {
  static DeviceWord word;
  return word;
}

void Say(const std::string& text) {
  Word().said = text;
  ShowMessage(text);
}

// Only our own word goes: a later message of the window stays.
void TakeBack() {
  if (!Word().said.empty() && Word().said == MessageText()) ShowMessage("");
  Word().said.clear();
}

}  // namespace

void TellStartResult(int status) {
  // Status 2: the output unit could not be found, opened or started.
  Word().noDevice = status == 2;
  if (Word().noDevice) Say(kNoDeviceText);
  else if (status == 0 && !CutWarning().empty()) Say(CutWarning());
  else if (status == 0) TakeBack();
}

bool NoSoundDevice() { return Word().noDevice; }

void ForgetStartResult() { Word().noDevice = false; }

void FollowStarts(const TransportNotice& notice) {
  if (notice.startStatus != kNoStart) TellStartResult(notice.startStatus);
  if (notice.after == TransportState::kDeviceLost && notice.before != TransportState::kDeviceLost)
    Say(TheSong().Reason());
}
