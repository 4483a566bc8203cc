// SPDX-License-Identifier: MIT
// Choosing the output unit, telling its failures, and the pulled unit that
// the offline renderer, the benchmarks and the tests drive by hand.
#include "kwplay/audio_output.h"

#include <atomic>

namespace {

std::atomic<AudioOutputFinder> finder{nullptr};
std::atomic<OutputReporter> reporter{nullptr};

AudioOutput* FindNoOutput(const char** reason) {
  *reason = "no audio output in this build";
  return nullptr;
}

// Nothing pulls this unit by itself; it only records the callback, which the
// caller invokes through LSoundPlayer::audioCallback.
class PulledOutput : public AudioOutput {
 public:
  bool Open() override { return true; }
  bool Initialize() override { return true; }
  bool SetStreamFormat(const StreamFormat&) override { return true; }
  bool SetInputCallback(RenderCallback, void*) override { return true; }
  bool Start() override { return true; }
  bool Stop() override { return true; }
  bool Close() override { return true; }
  const char* Reason() const override { return ""; }
};

}  // namespace

void SetAudioOutputFinder(AudioOutputFinder f) { finder.store(f); }

AudioOutputFinder GetAudioOutputFinder() {
  AudioOutputFinder f = finder.load();
  return f ? f : &FindNoOutput;
}

void SetOutputReporter(OutputReporter r) { reporter.store(r); }

void ReportOutputFailure(OutputStep step, const char* reason) {
  if (OutputReporter r = reporter.load()) r(step, reason ? reason : "");
}

AudioOutput* FindPulledOutput(const char**) { return new PulledOutput; }
