// SPDX-License-Identifier: MIT
// The song fixture and the voice-call trace of the engine tests.
#include "engine_song.h"

#include <algorithm>
#include <sstream>

#include "kwplay/audio_output.h"

namespace kwtest {

// The trace hook is a static function that receives just the call, so Record finds its song
// through this pointer. One Song at a time can record: constructing a second takes the pointer
// over, and destroying either clears it.
Song* Song::current = nullptr;

std::string Describe(const VoiceCall& c) {
  std::ostringstream s;
  switch (c.kind) {
    case VoiceCall::kPlay: s << "Play(" << c.a << ',' << c.b << ',' << c.c << ')'; break;
    case VoiceCall::kStop: s << "Stop"; break;
    case VoiceCall::kSetFrequency: s << "Freq(" << c.a << ')'; break;
    case VoiceCall::kSetVolume: s << "Vol(" << c.a << ')'; break;
    case VoiceCall::kUpdate: s << "Update(" << c.a << ',' << c.b << ')'; break;
  }
  if (c.result == 0) s << " refused";
  return s.str();
}

namespace {
// Works the rate out apart from Player::PerToFreq, so an engine error can't alter the expectation
// too. Period 0 gives 0 without dividing, and the mask keeps 16 bits: period 50 gives 70123, kept
// as 4587.
unsigned RateOf(unsigned period) { return period == 0 ? 0 : (3506176u / period) & 0xFFFF; }
}  // namespace

std::string Freq(unsigned period) { return "Freq(" + std::to_string(RateOf(period)) + ")"; }

std::string PlayCall(int instrument, unsigned period, int volume) {
  return "Play(" + std::to_string(instrument) + "," + std::to_string(RateOf(period)) + "," +
         std::to_string(volume) + ")";
}

Sampled Tone(uint16_t volume) {
  Sampled s;
  s.name = "tone";
  for (int i = 0; i < 32; ++i) s.data.push_back(static_cast<int8_t>(i < 16 ? 60 : -60));
  s.repeatStart = 0;
  s.repeatWords = 16;
  s.volume = volume;
  return s;
}

Song::Song(const ModuleBuilder& builder) : image(builder.Build()), calls(1), positions(1) {
  module_ = std::make_unique<Module>(image.data(), image.size());
  player_ = std::make_unique<Player>(module_.get(), true);
  // Set together with the hook before Start, so that calls made while starting are recorded; they
  // land in entry 0, which the initialisers created.
  current = this;
  LSoundPlayer::traceHook = &Song::Record;
  StartResult started = player_->Start();
  if (started != StartResult::kPlaying) ADD_FAILURE() << "Start returned " << ResultCode(started);
}

Song::~Song() {
  // The hook comes down before the player is destroyed, so voice calls made during its destruction
  // do not reach Record.
  LSoundPlayer::traceHook = nullptr;
  current = nullptr;
  player_.reset();
  module_.reset();
}

void Song::Record(const VoiceCall& call) {
  if (current && current->recording) current->calls.back().push_back(call);
}

void Song::RunTo(int tick) {
  while (ticks() < tick) {
    // Opened before Run because Record appends to the last entry. The position is also read first,
    // since Run can move it on.
    calls.emplace_back();
    positions.emplace_back(player_->GetStep(), player_->GetRow());
    player_->Run();
  }
}

std::vector<std::string> Song::Calls(int tick, int voice) const {
  std::vector<std::string> out;
  if (tick < 0 || tick > ticks()) return out;
  for (const VoiceCall& c : calls[tick])
    if (c.voice == voice) out.push_back(Describe(c));
  return out;
}

testing::AssertionResult Song::Follows(int voice, int first, int last, const Script& script) {
  // Does nothing when the song is already past `last`, so several voices can be compared over the
  // same recorded ticks.
  RunTo(last);
  for (int tick = first; tick <= last; ++tick) {
    auto found = script.find(tick);
    std::vector<std::string> expected = found != script.end() ? found->second : std::vector<std::string>{};
    std::vector<std::string> got = Calls(tick, voice);
    // Runs to the longer list and pads the other with "nothing", so a missing call and an extra
    // one both fail.
    for (size_t i = 0; i < std::max(expected.size(), got.size()); ++i) {
      std::string e = i < expected.size() ? expected[i] : "nothing";
      std::string g = i < got.size() ? got[i] : "nothing";
      if (e != g)
        return testing::AssertionFailure()
               << "tick " << tick << " (step " << positions[tick].first << ", row " << positions[tick].second
               << ")/voice " << voice << ": expected " << e << " vs got " << g << " (call " << i + 1 << ")";
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace kwtest
