// SPDX-License-Identifier: MIT
// Choosing the device as the programs' output, and the texts of its failures.
#include "kwplay/device_output.h"

#include <cstdio>

// Once UseDeviceOutput has registered the finder and the reporter, a failed output step is printed
// as two lines, its fixed text and then the reason.
const char* OutputStepText(OutputStep step) {
  switch (step) {
    case OutputStep::kFind: return "Failed to start CoreAudio: FindNextComponent returned NULL";
    case OutputStep::kOpen: return "OpenAComponent";
    case OutputStep::kInitialize: return "AudioUnitInitialize";
    case OutputStep::kSetStreamFormat: return "AudioUnitSetProperty (kAudioUnitProperty_StreamFormat)";
    case OutputStep::kAttach:
    case OutputStep::kDetach: return "AudioUnitSetProperty (kAudioUnitProperty_SetInputCallback)";
    case OutputStep::kStart: return "AudioOutputUnitStart";
    case OutputStep::kStop: return "AudioOutputUnitStop";
    case OutputStep::kClose: return "CloseComponent";
  }
  // A value without a case gives an empty text, never null, so printing it with %s stays valid.
  return "";
}

void PrintOutputFailure(OutputStep step, const char* reason) {
  std::printf("%s\n%s\n", OutputStepText(step), reason ? reason : "");
  // Stdout is fully buffered when it is a pipe or file; flushing shows the lines at once.
  std::fflush(stdout);
}

void UseDeviceOutput() {
  SetAudioOutputFinder(&FindDeviceOutput);
  SetOutputReporter(&PrintOutputFailure);
}
