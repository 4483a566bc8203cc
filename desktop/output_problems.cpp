// SPDX-License-Identifier: MIT
// A missing or vanished sound device: stopping cleanly and telling the user.
#include "output_problems.h"

#include <string>

#include "kwplay/device_output.h"
#include "message_line.h"
#include "playing_song.h"

namespace {


bool noDevice = false;
std::string said;  // what we last put in the message line; empty: nothing

void Say(const std::string& text) {
  said = text;
  ShowMessage(text);
}

// Only our own word goes: a later message of the window stays.
void TakeBack() {
  if (!said.empty() && said == MessageText()) ShowMessage("");
  said.clear();
}

}  // namespace

void TellStartResult(int status) {
  // Status 2: the output unit could not be found, opened or started.
  noDevice = status == 2;
  if (noDevice) Say(kNoDeviceText);
  else if (status == 0 && !CutWarning().empty()) Say(CutWarning());
  else if (status == 0) TakeBack();
}

bool NoSoundDevice() { return noDevice; }

void ForgetStartResult() { noDevice = false; }

void FollowStarts(const TransportNotice& notice) {
  if (notice.startStatus != kNoStart) TellStartResult(notice.startStatus);
  if (notice.after == TransportState::kDeviceLost && notice.before != TransportState::kDeviceLost)
    Say(TheSong().Reason());
}
