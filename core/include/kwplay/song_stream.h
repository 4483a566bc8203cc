// SPDX-License-Identifier: MIT
// The exact stream of a song as frames from its start: where a player is in
// it, moving to any frame, and a renderer that pulls it without a device.
// Threading: each function runs on the owner's thread; SeekOutput holds the
// audio output while it moves the playing song.
#pragma once

#include <cstddef>
#include <memory>

#include "kwplay/module.h"
#include "kwplay/player.h"

constexpr int kFramesPerSecond = 44100;

// Frames handed out since Start, given that `cursor` bytes of the current
// block have been (bufptr for the device).
long long StreamFrame(const Player& player, int cursor);

// Moves the player so that the next frame handed out is frame `frame` of an
// uninterrupted play from Start, byte for byte; returns the new cursor.
int SeekStream(Player& player, long long frame, int cursor);

// The same for a player on its audio output: the output is held while the
// song moves, and the sound player's read index follows. False when it has no
// block (not started, or stopped).
bool SeekOutput(Player& player, long long frame);
// The same frame as SeekOutput(player, (ticks - 1) * kBlockFrames), reached
// with that tick run: the song stands where an uninterrupted play stands once
// it has run `ticks` ticks and starts to hear the last one's block, so its
// position (clock, row heard) reads that tick at once, also while paused.
bool SeekOutputToTick(Player& player, long long ticks);
// Where the playing song is, at the last tick's resolution (any thread).
long long PlaybackFrame(const Player& player);

// A song rendered on demand: the module over an image the caller keeps,
// a detached Player, and its own cursor. Independent of every other one.
class SongRenderer {
 public:
  // The image must outlive the renderer; Start converts it in place.
  SongRenderer(unsigned char* image, size_t size);
  SongRenderer(const SongRenderer&) = delete;
  SongRenderer& operator=(const SongRenderer&) = delete;

  // kPlaying (ready), kNotModule, or kNoSoundPlayer (out of memory).
  StartResult Start();
  // Writes `frames` frames of the stream (left, right signed bytes).
  void Render(signed char* out, long long frames);
  void Seek(long long frame);
  long long GetFrame() const;
  // The last `frames` frames rendered of voice 0..3's own stream (see
  // LSoundPlayer::ReadVoiceScope), ending at the current frame; the scopes
  // are turned on through GetPlayer().SetVoiceScopes.
  long long ReadVoiceScope(int voice, signed char* out, long long frames) const;

  Module& GetModule() { return module; }
  Player& GetPlayer() { return *player; }

 private:
  Module module;
  std::unique_ptr<Player> player;
  int cursor;
};
