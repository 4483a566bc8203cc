// SPDX-License-Identifier: MIT
// The sound player: four voices, the mix into the play buffer, and the audio
// output unit whose render callback drives the replay.
// Threading: Initialize, SetPan, Pause and CleanUp run on the front end's thread; the
// voice operations and Mix run on the audio thread, inside audioCallback.
#pragma once

#include "kwplay/audio_output.h"
#include "kwplay/voice_set.h"

#include <atomic>
#include <cstdint>
#include <memory>

class Module;
class VoiceScript;
struct VoiceOp;

constexpr int kBlockFrames = 882;               // one tick at 44100 Hz
constexpr int kPlayBufferBytes = 2 * kBlockFrames;
// The most frames of a voice's own stream the scopes hand out at once.
constexpr int kScopeFrames = 4096;

// Copies count bytes from offset of a sound player's block (zeros when there
// is none); safe on any thread while the block exists, as the mix publishes it
// in relaxed atomic 32-bit words. A torn block is possible.
void ReadBlock(const signed char* block, signed char* dst, int offset, int count);

// One voice operation as the replay engine issued it, for tests and tools that
// follow what a song does tick by tick.
struct VoiceCall {
  enum Kind { kPlay, kStop, kSetFrequency, kSetVolume, kUpdate } kind;
  short voice;
  int a, b, c;  // Play: instrument, rate, volume; SetFrequency: rate; SetVolume: volume;
                // Update: start, length
  int result;   // 1 done, 0 refused
};

class LSoundPlayer {
 public:
  explicit LSoundPlayer(Module* module);
  // A detached sound player has no output unit: Initialize only makes its
  // voices and its own block, which its owner pulls (the library, exports,
  // renders) without the render callback.
  struct Detached {};
  LSoundPlayer(Module* module, Detached);
  virtual ~LSoundPlayer();

  bool Initialize(short count, bool stereo);
  bool CleanUp();
  // Holds or resumes the output's pulls (and with them the ticks); false when
  // no output is open.
  bool Pause(bool paused);
  // The reason, when the output unit stopped pulling for good while playing
  // (its device went away); null while it plays or when none is open.
  const char* OutputLost();

  int Play(short voice, unsigned char instrument, int rate, int volume);
  int Stop(short voice);
  int SetPan(short voice, int pan);
  int SetFrequency(short voice, int rate);
  int SetVolume(short voice, int volume);
  int Update(short voice, unsigned char* bytes, int start, int length);
  int Mix();
  // Steps the voices through one block exactly as Mix would, without output.
  void SkipBlock();
  // The block Mix wrote last (the play buffer when not detached); null before Initialize.
  const signed char* GetBlock() const { return buffer; }

  // Voices whose bit is set (bit v for voice v) keep stepping but add nothing
  // to the mix; the divisor stays, so the others are not louder. Any thread.
  void SetMuteMask(unsigned mask) { muteMask.store(mask & 15u, std::memory_order_relaxed); }
  unsigned GetMuteMask() const { return muteMask.load(std::memory_order_relaxed); }

  // Voice scopes: while on, each mix also keeps, for the last frames mixed,
  // what each voice alone puts into the stream, byte for byte as the stream
  // with every other voice muted has it (a muted voice too: what it would
  // sound). Off, the mix pays one test a block. Turning them on starts them
  // empty; false when out of memory. Front end's thread.
  bool SetVoiceScopes(bool on);
  bool VoiceScopesOn() const { return scopesOn.load(std::memory_order_relaxed); }
  // Empties the scopes: the frames mixed so far no longer lead up to the next
  // (the song moved). Owner's thread, no mix running.
  void ForgetScopes() { scopeFrames.store(0, std::memory_order_relaxed); }
  // Copies the last `frames` frames (up to kScopeFrames) of voice 0..3's own
  // stream that end `framesBeforeEnd` (0..kBlockFrames) frames before the
  // end of the block mixed last, interleaved left and right; returns how many it copied: fewer
  // when fewer were mixed since the scopes came on or were emptied, 0 while
  // they are off. Any thread: relaxed words, as the block; a read racing a
  // mix may see part of its block.
  long long ReadVoiceScope(int voice, signed char* out, long long frames, int framesBeforeEnd) const;

  // The voices' state, for moving exactly within a song.
  VoiceSet::Saved SaveVoices() const;
  void RestoreVoices(const VoiceSet::Saved& state);
  // The voices themselves, for stepping them elsewhere (a seek's voice pass);
  // null before Initialize.
  VoiceSet* GetVoices() { return voices; }

  // Render callback: whole frames, a tick and a mix whenever the block is used
  // up. refCon is the sound player (the one its output unit was given); null
  // fills silence.
  static int audioCallback(void* refCon, unsigned char* out, unsigned long byteSize);
  // What the callback runs when the block is used up: its owner's tick and mix
  // (the Player sets itself). Before Initialize.
  void SetOwner(void (*runBlock)(void* owner), void* owner);
  // Where the block and the read index are kept: the sound player's own by
  // default; a program's default instance keeps them in its globals
  // (playbuffer, bufptr), which its displays and seeks read. Before Initialize;
  // the block pointer is null until Initialize and again after CleanUp.
  void ShareBlock(signed char** block, int* cursor);
  // Index of the next byte to hand out; above 1763: block used up. Front end's
  // thread only while the output is held (Pause) or stopped.
  int GetCursor() const { return *cursor; }
  void SetCursor(int next) { *cursor = next; }
  // The open output unit; null when none is open.
  AudioOutput* GetOutputUnit() const { return outputAudioUnit; }

  // While set, the voice operations go into the script instead of the voices
  // (which keep their state), for stepping them later; null goes back to normal.
  void RecordInto(VoiceScript* script) { recording = script; }

  // Read access for tests and displays on the audio thread.
  LChannel* GetChannel(short voice);
  short GetNumChannels() const { return voices ? static_cast<short>(voices->Count()) : 0; }

  // Called for every voice operation when set (tests only; never in the programs).
  static void (*traceHook)(const VoiceCall& call);

  // Microseconds to wait after closing the output before freeing; the desktop
  // program sets 50000 so a draw still running on the way out finds its buffer.
  static unsigned closeDelayMicros;

 private:
  void FreeVoicesAndBuffer();
  void Apply(short voice, const VoiceOp& op);
  void MixScoped(int* acc);

  Module* module;
  bool detached = false;
  std::atomic<unsigned> muteMask{0};
  // Each voice's own stream, kScopeRing frames a voice, written a word at a
  // time by the mix; room for a whole block beyond what is handed out, so a
  // read never meets the block being written.
  static constexpr int kScopeRing = 8192;
  std::unique_ptr<uint32_t[]> scopeRing;
  std::atomic<bool> scopesOn{false};
  std::atomic<long long> scopeFrames{0};  // frames mixed into the rings since they were emptied
  bool stereo = false;
  VoiceSet* voices = nullptr;
  VoiceScript* recording = nullptr;
  signed char* buffer = nullptr;  // the play buffer this sound player made
  AudioOutput* outputAudioUnit = nullptr;  // owned; null when none is open
  void (*runBlock)(void*) = nullptr;
  void* owner = nullptr;
  int ownCursor = kPlayBufferBytes;
  int* cursor = &ownCursor;              // the read index, audio thread while the unit runs
  signed char** shownBlock = nullptr;    // where others find the block, when shared
};
