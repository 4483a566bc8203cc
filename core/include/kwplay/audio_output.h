// The audio output layer: a pull-model output unit (44100 Hz, 2 channels,
// signed 8-bit) that calls the render callback from its own thread.
// Threading: every method here runs on the front end's thread; only the
// callback runs on the output's thread.
#pragma once

// Fills `byteSize` bytes of interleaved stereo signed 8-bit frames.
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

// Finds the default output; null when there is none (then *reason says why).
using AudioOutputFinder = AudioOutput* (*)(const char** reason);

// The device output (SDL2) is the default; the offline renderer and the tests
// install their own finder.
void SetAudioOutputFinder(AudioOutputFinder finder);
AudioOutputFinder GetAudioOutputFinder();
AudioOutput* FindDefaultOutput(const char** reason);

// A unit that nobody pulls by itself: whoever installs it calls the callback
// (the offline renderer, benchmarks and tests).
AudioOutput* FindPulledOutput(const char** reason);
