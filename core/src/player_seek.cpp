// SPDX-License-Identifier: MIT
// Exact moves within a song: the engine and the voices run forward without
// output, from the start or from a state saved on the way.
#include <algorithm>
#include <cstring>

#include "kwplay/player.h"
#include "kwplay/sound_player.h"
#include "voice_pass.h"
#include "voice_script.h"

namespace {
// Runs shorter than this go tick by tick: recording would gain nothing.
constexpr long long kScriptMinTicks = 16;
// Ticks recorded at a time: the script (a few operations per voice and tick)
// stays small enough for the caches, and the voices still get long stretches
// to even out over.
constexpr long long kScriptTicks = 2 * 250;
}  // namespace

Player::Checkpoint Player::SaveEngine() const {
  Checkpoint point{row, step, jumpStep, lastRow, speed, speedCount, arpCount, vibratoPhase, {}, {}, {}};
  std::copy(voices, voices + kVoices, point.voices);
  std::memcpy(point.synthWave, synthWave, sizeof synthWave);
  return point;
}

Player::Checkpoint Player::Save() const {
  Checkpoint point = SaveEngine();
  point.sound = soundPlayer->SaveVoices();
  return point;
}

void Player::Restore(const Checkpoint& point) {
  row = point.row;
  step = point.step;
  jumpStep = point.jumpStep;
  lastRow = point.lastRow;
  speed = point.speed;
  speedCount = point.speedCount;
  arpCount = point.arpCount;
  vibratoPhase = point.vibratoPhase;
  std::copy(point.voices, point.voices + kVoices, voices);
  std::memcpy(synthWave, point.synthWave, sizeof synthWave);
  soundPlayer->RestoreVoices(point.sound);
}

void Player::SetMuteMask(unsigned mask) {
  muteMask.store(mask & 15u, std::memory_order_relaxed);
  if (soundPlayer) soundPlayer->SetMuteMask(mask);
}

unsigned Player::GetMuteMask() const { return muteMask.load(std::memory_order_relaxed); }

const signed char* Player::GetBlock() const { return soundPlayer ? soundPlayer->GetBlock() : nullptr; }

bool Player::SetVoiceScopes(bool on) { return soundPlayer && soundPlayer->SetVoiceScopes(on); }

void Player::AdvanceTo(long long ticks, bool mixLast) {
  if (!started || !soundPlayer || !soundPlayer->GetBlock()) return;
  if (ticks < 0) ticks = 0;
  if (mixLast && ticks == 0) mixLast = false;  // no tick, no block
  pendingStepMove.store(0, std::memory_order_relaxed);  // a move in the song supersedes them
  soundPlayer->ForgetScopes();  // what they hold no longer leads up to where the song goes
  if (checkpoints.empty()) {
    // The state right after Start: nothing played yet, every voice silent.
    Checkpoint start{0, 0, -1, RowRead{0, 0, 6, -1, 0}, 6, 0, 0, 0, {}, {}, {}};
    start.sound = VoiceSet().Save();
    checkpoints.push_back(start);
  }
  const bool here = !offTimeline && (ticks > ticksRun || (ticks == ticksRun && (blockMixed || !mixLast)));
  // The nearest saved state that still leaves the last block to be mixed.
  long long index = mixLast ? (ticks - 1) / kCheckpointTicks : ticks / kCheckpointTicks;
  index = std::min<long long>(index, static_cast<long long>(checkpoints.size()) - 1);
  if (!here || index * kCheckpointTicks > ticksRun) {
    Restore(checkpoints[index]);
    ticksRun = index * kCheckpointTicks;
    blockMixed = false;
    offTimeline = false;
  }
  const long long silentEnd = mixLast ? ticks - 1 : ticks;
  if (silentEnd - ticksRun >= kScriptMinTicks && soundPlayer->GetNumChannels() == kVoices) SkipTicks(silentEnd);
  while (ticksRun < ticks) {
    ZmPlay();
    ++ticksRun;
    if (mixLast && ticksRun == ticks) {
      Mix();
      blockMixed = true;
    } else {
      soundPlayer->SkipBlock();
      blockMixed = false;
    }
    if (ticksRun % kCheckpointTicks == 0 && ticksRun / kCheckpointTicks == static_cast<long long>(checkpoints.size()))
      checkpoints.push_back(Save());
  }
  PublishPosition();
}

// Runs the ticks up to `end` without output in two passes over each run of
// ticks: the engine first, its voice operations recorded per voice, then the
// voices, each through its own operations (they neither depend on one another
// nor feed back into the engine). The voices of one run are stepped on a
// second thread while the engine records the next. The states saved on the
// way get their voices from the voice pass.
void Player::SkipTicks(long long end) {
  const size_t savedBefore = checkpoints.size();
  try {
    SkipTicksRecorded(end);
  } catch (...) {
    // A failed allocation half way: the engine has run ahead of the voices
    // and the states saved meanwhile lack theirs. Back to the last whole
    // saved state, so the song plays on consistently from there.
    soundPlayer->RecordInto(nullptr);
    checkpoints.resize(savedBefore);
    Restore(checkpoints.back());
    ticksRun = static_cast<long long>(savedBefore - 1) * kCheckpointTicks;
    blockMixed = false;
    throw;
  }
}

void Player::SkipTicksRecorded(long long end) {
  constexpr int kSlots = VoicePass::kQueue;
  static_assert(kScriptSlots == kSlots);
  for (auto& made : scripts)
    if (!made) made = std::make_unique<VoiceScript>();
  std::vector<size_t> saved[kSlots];  // the states each script fills in
  auto fill = [&](int slot) {
    const auto& ends = scripts[slot]->GetBlockEnds();
    for (size_t i = 0; i < saved[slot].size(); ++i)
      checkpoints[saved[slot][i]].sound = ends[i].voices;
    saved[slot].clear();
  };
  VoicePass pass(*soundPlayer->GetVoices(), kBlockFrames, SeekThreadAllowed() && end - ticksRun > kScriptTicks);
  for (long run = 0; ticksRun < end; ++run) {
    const int slot = static_cast<int>(run % kSlots);
    VoiceScript& script = *scripts[slot];
    pass.WaitPlayed(run - kSlots + 1);  // the slot's last script
    fill(slot);
    script.Clear();
    const int blocks = static_cast<int>(std::min(end - ticksRun, kScriptTicks));
    soundPlayer->RecordInto(&script);
    for (int b = 0; b < blocks; ++b) {
      script.SetBlock(b);
      ZmPlay();
      ++ticksRun;
      if (ticksRun % kCheckpointTicks == 0 && ticksRun / kCheckpointTicks == static_cast<long long>(checkpoints.size())) {
        saved[slot].push_back(checkpoints.size());
        checkpoints.push_back(SaveEngine());  // the voices are the pass's meanwhile
        script.KeepBlockEnd(b);
      }
    }
    soundPlayer->RecordInto(nullptr);
    pass.Hand(script, blocks);
  }
  pass.Finish();
  for (int slot = 0; slot < kSlots; ++slot) fill(slot);
  blockMixed = false;
}
