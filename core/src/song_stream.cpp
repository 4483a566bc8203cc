// SPDX-License-Identifier: MIT
// Stream positions, exact seeks and the detached song renderer.
#include "kwplay/song_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "kwplay/sound_player.h"

// Converts between stream frames and the player's state, a count of ticks run plus a byte cursor
// into the block mixed last, and renders a detached song by pulling blocks through that cursor. A
// frame is two bytes, so three ticks run and cursor 100 mean two whole blocks plus 50 frames. A
// cursor at the buffer's end means the block is used up and the next pull must run a tick; seeks
// return a cursor that follows the same rule.
long long StreamFrame(const Player& player, int cursor) {
  long long ticks = player.GetTicksRun();
  if (ticks == 0) return 0;
  return (ticks - 1) * kBlockFrames + std::clamp(cursor, 0, kPlayBufferBytes) / 2;
}

// The caller must store the returned cursor, or the song and the read position disagree. Without a
// block nothing moves and the old cursor comes back.
int SeekStream(Player& player, long long frame, int cursor) {
  if (!player.GetBlock()) return cursor;
  frame = std::max(frame, 0LL);
  const long long block = frame / kBlockFrames;
  const int offset = static_cast<int>(frame % kBlockFrames);
  // On a block boundary the next pull runs the tick itself.
  if (offset == 0) {
    player.AdvanceTo(block, false);
    return kPlayBufferBytes;
  }
  // Frame 2 * kBlockFrames + 10 lies in the third block: tick 3 is run and mixed, and reading
  // starts at byte 20.
  player.AdvanceTo(block + 1, true);
  return 2 * offset;
}

bool SeekOutput(Player& player, long long frame) {
  LSoundPlayer* sound = player.GetSoundPlayer();
  if (!sound || !player.GetBlock()) return false;
  // Holding the output waits for a pull under way and keeps the next one out;
  // a paused song stays paused.
  const bool held = !player.IsPaused() && player.Pause(true);
  sound->SetCursor(SeekStream(player, frame, sound->GetCursor()));
  if (held) player.Pause(false);
  return true;
}

// Unlike a seek to a block boundary, this leaves the tick itself run and its block mixed, to be
// heard from its first byte.
bool SeekOutputToTick(Player& player, long long ticks) {
  LSoundPlayer* sound = player.GetSoundPlayer();
  if (!sound || !player.GetBlock()) return false;
  // Tick 0 has no block to mix.
  if (ticks <= 0) return SeekOutput(player, 0);
  const bool held = !player.IsPaused() && player.Pause(true);
  player.AdvanceTo(ticks, true);
  sound->SetCursor(0);
  if (held) player.Pause(false);
  return true;
}

// Goes by the published position and ignores the cursor, so it moves in whole blocks.
long long PlaybackFrame(const Player& player) {
  long long ticks = player.GetSongPosition().ticks;
  return ticks > 0 ? (ticks - 1) * kBlockFrames : 0;
}

SongRenderer::SongRenderer(unsigned char* image, size_t size)
    : module(image, size), cursor(kPlayBufferBytes) {}

StartResult SongRenderer::Start() {
  if (player) return StartResult::kPlaying;
  player.reset(new (std::nothrow) Player(&module, true, Player::Output::kDetached));
  if (!player) return StartResult::kNoSoundPlayer;
  StartResult result = player->Start();
  // A null player marks the renderer as not started, which the other methods test.
  if (result != StartResult::kPlaying) player.reset();
  // A detached start fails only for memory.
  return result == StartResult::kNoOutput ? StartResult::kNoSoundPlayer : result;
}

// Needs room for two bytes per frame; before a successful start it writes silence.
void SongRenderer::Render(signed char* out, long long frames) {
  if (!player) {
    std::memset(out, 0, static_cast<size_t>(2 * std::max(frames, 0LL)));
    return;
  }
  while (frames > 0) {
    if (cursor >= kPlayBufferBytes) {
      player->Run();
      player->Mix();
      cursor = 0;
    }
    // A request may span blocks: each pass copies no more than what is left of the current one.
    long long run = std::min<long long>(frames, (kPlayBufferBytes - cursor) / 2);
    std::memcpy(out, player->GetBlock() + cursor, static_cast<size_t>(2 * run));
    out += 2 * run;
    frames -= run;
    cursor += static_cast<int>(2 * run);
  }
}

void SongRenderer::Seek(long long frame) {
  if (player) cursor = SeekStream(*player, frame, cursor);
}

long long SongRenderer::GetFrame() const { return player ? StreamFrame(*player, cursor) : 0; }

long long SongRenderer::ReadVoiceScope(int voice, signed char* out, long long frames) const {
  if (!player || !player->GetBlock()) return 0;
  // The frames of the block mixed last not yet rendered.
  const int unrendered = (kPlayBufferBytes - std::clamp(cursor, 0, kPlayBufferBytes)) / 2;
  // Leaving out the unrendered frames makes the scope end at the last frame handed out.
  return player->GetSoundPlayer()->ReadVoiceScope(voice, out, frames, unrendered);
}
