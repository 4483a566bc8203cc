// SPDX-License-Identifier: MIT
// A missing or vanished sound device: stopping cleanly and telling the user.
#include "output_problems.h"

#include "kwplay/device_output.h"
#include "message_line.h"
#include "playing_song.h"

namespace {

void Say(DeviceWord& word, const std::string& text) {
  word.said = text;
  if (word.line) ShowMessage(*word.line, text);
}

// Only our own word goes: a later message of the window stays.
void TakeBack(DeviceWord& word) {
  if (word.line && !word.said.empty() && word.said == MessageText(*word.line)) ShowMessage(*word.line, "");
  word.said.clear();
}

}  // namespace

void TellStartResult(DeviceWord& word, int status) {
  // Status 2: the output unit could not be found, opened or started.
  if (status == 2) Say(word, kNoDeviceText);
  else if (status == 0 && !CutWarning().empty()) Say(word, CutWarning());
  else if (status == 0) TakeBack(word);
}

bool NoSoundDevice() { return TheSong().NoDevice(); }

void ForgetStartResult() { TheSong().ForgetNoDevice(); }

void FollowStarts(DeviceWord& word, const TransportNotice& notice) {
  if (notice.startStatus != kNoStart) TellStartResult(word, notice.startStatus);
  if (notice.after == TransportState::kDeviceLost && notice.before != TransportState::kDeviceLost)
    Say(word, TheSong().Reason());
}
