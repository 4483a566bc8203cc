// SPDX-License-Identifier: MIT
// The audio output layer: a pull-model output unit (44100 Hz, 2 channels,
// signed 8-bit) that calls the render callback from its own thread.
// Threading: every method here runs on the front end's thread; only the
// callback runs on the output's thread.
#pragma once

// Fills `byteSize` bytes of interleaved stereo signed 8-bit frames; refCon is
// what the unit was given with the callback (the sound player that pulls).
using RenderCallback = int (*)(void* refCon, unsigned char* out, unsigned long byteSize);

struct StreamFormat {
  double sampleRate;
  int channels;
  int bitsPerChannel;
  bool isSigned;
};

// One output unit, its steps in the order the sound player takes them.
// Each returns true on success; Reason() tells why the last one failed.
class AudioOutput {
 public:
  virtual ~AudioOutput() = default;
  virtual bool Open() = 0;
  virtual bool Initialize() = 0;
  virtual bool SetStreamFormat(const StreamFormat& format) = 0;
  virtual bool SetInputCallback(RenderCallback callback, void* refCon) = 0;
  virtual bool Start() = 0;
  virtual bool Stop() = 0;
  virtual bool Close() = 0;
  // Holds the pulls (true) or lets them go on (false) while the unit stays
  // open; nothing is lost or skipped. A unit nobody pulls by itself has
  // nothing to hold.
  virtual bool Pause(bool /*paused*/) { return true; }
  // True once a started unit has stopped pulling for good on its own (its
  // device went away or failed mid-stream); Reason() then says why.
  virtual bool Lost() { return false; }
  virtual const char* Reason() const = 0;
};

// Finds the output to open; null when there is none (then *reason says why).
using AudioOutputFinder = AudioOutput* (*)(const char** reason);

// The engine knows no device: until a program installs a finder (the device
// output of the system target, the pulled unit, a test's own), there is no
// output to find. Null goes back to none.
void SetAudioOutputFinder(AudioOutputFinder finder);
AudioOutputFinder GetAudioOutputFinder();

// The steps of opening and closing a unit, in the order the sound player takes them.
enum class OutputStep { kFind, kOpen, kInitialize, kSetStreamFormat, kAttach, kStart, kStop, kDetach, kClose };

// Told of every step that failed, with the unit's (or the finder's) reason, at
// the moment it fails; the program that installs it prints it. None by
// default: the engine itself prints nothing. Front end's thread.
using OutputReporter = void (*)(OutputStep step, const char* reason);
void SetOutputReporter(OutputReporter reporter);
void ReportOutputFailure(OutputStep step, const char* reason);

// A unit that nobody pulls by itself: whoever installs it calls the callback
// (the offline renderer, benchmarks and tests).
AudioOutput* FindPulledOutput(const char** reason);
