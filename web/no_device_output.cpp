// The browser build has no audio device of its own: the page plays the stream
// through Web Audio. Opening a device output therefore always fails.
#include "kwplay/audio_output.h"

AudioOutput* FindDeviceOutput(const char** reason) {
  if (reason) *reason = "no audio device in this build";
  return nullptr;
}
