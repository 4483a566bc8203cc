// SPDX-License-Identifier: MIT
// A song under test: a built module, loaded and started on the pulled output,
// with every voice operation recorded under the tick that issued it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kwplay/module.h"
#include "kwplay/player.h"
#include "kwplay/sound_player.h"
#include "module_builder.h"
#include "pulled_stream.h"

namespace kwtest {

// Voice operations as the tests write them: "Stop", "Play(1,8192,40)",
// "Freq(8192)", "Vol(63)", "Update(0,32)"; a refused call ends in " refused".
std::string Describe(const VoiceCall& call);

// "Freq(rate)" for a period, the rate as the engine must compute it.
std::string Freq(unsigned period);
// "Play(instrument,rate,volume)" for a period.
std::string PlayCall(int instrument, unsigned period, int volume);

// Expected calls of one voice, by tick; ticks not named expect none.
using Script = std::map<int, std::vector<std::string>>;

// A 32-byte looped square wave at the given volume.
Sampled Tone(uint16_t volume);

class Song {
 public:
  explicit Song(const ModuleBuilder& builder);
  ~Song();
  Song(const Song&) = delete;
  Song& operator=(const Song&) = delete;

  Player& player() { return *player_; }
  const VoiceState& voice(int v) const { return player_->GetVoice(v); }
  LChannel& channel(int v) { return *player_->GetSoundPlayer()->GetChannel(static_cast<short>(v)); }
  int ticks() const { return static_cast<int>(calls.size()) - 1; }

  // Runs ticks until `tick` Runs have been made (tick 1 is the first Run).
  void RunTo(int tick);
  // Records no calls from here on (for runs of many thousand ticks).
  void StopRecording() { recording = false; }

  std::vector<std::string> Calls(int tick, int voice) const;
  // Runs to `last` and compares the voice's calls on ticks first..last with
  // the script; the first difference reads "tick/voice: expected vs got".
  testing::AssertionResult Follows(int voice, int first, int last, const Script& script);

 private:
  static void Record(const VoiceCall& call);
  static Song* current;

  kwtest::OutputFinderScope pulled;  // before the player, which it outlives
  std::vector<uint8_t> image;
  std::unique_ptr<Module> module_;
  std::unique_ptr<Player> player_;
  bool recording = true;
  std::vector<std::vector<VoiceCall>> calls;  // [tick]; 0 holds calls outside Run
  std::vector<std::pair<int, int>> positions;  // [tick]: step and row before it
};

}  // namespace kwtest
