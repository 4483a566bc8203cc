// SPDX-License-Identifier: MIT
// The Player's lifecycle, song position and the tick sequencer.
#include "kwplay/player.h"

#include "kwplay/module.h"
#include "kwplay/sound_player.h"
#include "row_advance.h"
#include "voice_script.h"

// Runs the song one tick per audio block and reports its position to other threads. The sound
// player calls RunBlock, which calls Run to program the voices and then Mix to render them. Run
// works on plain members and copies what others may see into atomics; requests from outside wait
// in pendingStepMove. The Player owns its sound player, and once Stop has deleted it, Start can no
// longer succeed.
Player::TickHook Player::tickHook;

namespace {
// What the render callback runs each time its block is used up.
void RunBlock(void* owner) {
  auto* player = static_cast<Player*>(owner);
  player->Run();
  player->Mix();
}
}  // namespace

Player::Player(Module* module, bool stereo)
    : module(module), soundPlayer(new LSoundPlayer(module)), stereo(stereo) {
  // The callback keeps this raw pointer, so the Player must stay at the same address while the
  // sound player exists.
  soundPlayer->SetOwner(&RunBlock, this);
}

Player::Player(Module* module, bool stereo, Output output)
    : module(module),
      soundPlayer(output == Output::kDetached ? new LSoundPlayer(module, LSoundPlayer::Detached{})
                                              : new LSoundPlayer(module)),
      stereo(stereo),
      detached(output == Output::kDetached) {
  soundPlayer->SetOwner(&RunBlock, this);
}

Player::~Player() { Stop(); }

// The module is loaded before the output opens, so a refused module never reaches the device.
// Panning follows Initialize: voices 0 and 3 to one side, 1 and 2 to the other.
StartResult Player::Start() {
  LoadResult load = module->Init();
  if (load != LoadResult::kLoaded) return StartResultOf(load);
  if (!soundPlayer) return StartResult::kNoSoundPlayer;
  if (!soundPlayer->Initialize(kVoices, stereo)) return StartResult::kNoOutput;
  soundPlayer->SetPan(0, -1);
  soundPlayer->SetPan(1, 1);
  soundPlayer->SetPan(2, 1);
  soundPlayer->SetPan(3, -1);
  started = true;
  return StartResult::kPlaying;
}

// May be called again, as the destructor does: deleting null does nothing, and the null pointer
// makes Run, Mix and Pause return early.
int Player::Stop() {
  started = false;
  delete soundPlayer;
  soundPlayer = nullptr;
  return 0;
}

// A module without steps has no position to move to.
// A step move leaves the uninterrupted play: a later seek starts from a saved state.
void Player::SetStep(int newStep) {
  if (module && newStep >= 0 && newStep < module->GetNumSteps()) {
    step = newStep;
    offTimeline = true;
  }
}

void Player::IncStep() {
  if (!module || module->GetNumSteps() == 0) return;
  if (++step >= module->GetNumSteps()) step = 0;
  offTimeline = true;
}

// Wraps from step 0 to the last step; the row is kept.
void Player::DecStep() {
  if (!module || module->GetNumSteps() == 0) return;
  if (--step < 0) step = module->GetNumSteps() - 1;
  offTimeline = true;
}

// Requests add up, so +3 and -1 before the next tick move two steps. Relaxed order is enough
// because the count guards no other data.
void Player::RequestStepMove(int delta) { pendingStepMove.fetch_add(delta, std::memory_order_relaxed); }

SongPosition Player::GetSongPosition() const {
  // Step and row heard share one value, so this pair is from the same tick: 83 splits into step 5,
  // row 3. The other fields are loaded one by one and may straddle a tick.
  const int heard = shownHeard.load(std::memory_order_relaxed);
  return {shownStep.load(std::memory_order_relaxed), shownRow.load(std::memory_order_relaxed),
          shownSpeed.load(std::memory_order_relaxed), shownTicks.load(std::memory_order_relaxed), heard / 16,
          heard % 16};
}

void Player::PublishPosition() {
  shownStep.store(step, std::memory_order_relaxed);
  shownRow.store(row, std::memory_order_relaxed);
  shownSpeed.store(speed, std::memory_order_relaxed);
  shownTicks.store(ticksRun, std::memory_order_relaxed);
  shownHeard.store(lastRow.step * 16 + lastRow.row, std::memory_order_relaxed);
}

void Player::Run() {
  if (!soundPlayer) return;  // stopped: no voices left to program
  // Step moves asked for by another thread are made here, between ticks.
  for (int moves = pendingStepMove.exchange(0, std::memory_order_relaxed); moves != 0;) {
    if (moves > 0) {
      IncStep();
      --moves;
    } else {
      DecStep();
      ++moves;
    }
  }
  ZmPlay();
  ++ticksRun;
  blockMixed = false;
  PublishPosition();
  // The hook is shared by all players, so detached ones do not call it.
  if (tickHook.call && !detached) tickHook.call(tickHook.data);
}

int Player::Mix() {
  if (!soundPlayer) return 0;
  int result = soundPlayer->Mix();
  blockMixed = true;
  for (short v = 0; v < kVoices; ++v) {
    LChannel* channel = soundPlayer->GetChannel(v);
    int level = channel && channel->IsActive() ? channel->GetVolume() : 0;
    shownLevel[v].store(level, std::memory_order_relaxed);
  }
  return result;
}

int Player::GetVoiceLevel(int voice) const {
  return voice >= 0 && voice < kVoices ? shownLevel[voice].load(std::memory_order_relaxed) : 0;
}

bool Player::Pause(bool hold) {
  if (!soundPlayer || !soundPlayer->Pause(hold)) return false;
  paused = hold;
  return true;
}

const char* Player::OutputLost() { return soundPlayer ? soundPlayer->OutputLost() : nullptr; }

// Period 428 gives 8192. Zero stands for no pitch and avoids the division; results fit 16 bits
// from period 54 up.
unsigned short Player::PerToFreq(unsigned short period) {
  return period == 0 ? 0 : static_cast<unsigned short>(3506176 / period);
}

void Player::ZmPlay() {
  ZmFx();
  // At speed 6, five ticks run effects alone and the sixth also decodes a row.
  if (++speedCount < speed) return;
  ZmNext();
  ZmProcess();
  // Saved before AdvanceRow gets the position, so it names the row now sounding. Run raises
  // ticksRun only after this returns, hence the + 1.
  lastRow = {step, row, speed, jumpStep, ticksRun + 1};
  speedCount = 0;
  AdvanceRow(step, row, jumpStep, module->GetNumSteps());
}
