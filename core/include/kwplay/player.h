// SPDX-License-Identifier: MIT
// The replay engine: song position, the tick sequencer, row processing, the
// per-tick pitch effects and the synth instrument engine, programming the
// sound player's voices.
// Threading: construct, Start, Stop, Pause and destroy on the front end's thread;
// Run and Mix only on the audio thread (through audioCallback), one after the other.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "kwplay/voice_set.h"
#include "kwplay/results.h"

class Module;
class LSoundPlayer;
class VoiceScript;

struct VoiceState {
  unsigned char note;        // after transpose; 0 = none yet; signed when indexing zmper
  unsigned char instrument;  // 1..15 of the last note
  unsigned short period;     // Amiga-style, larger = lower, 0 = no pitch
  unsigned char command;     // of the current row
  unsigned char param;
  unsigned char autoSlide;   // signed period change per tick; 0 = off
  unsigned char arpeggio;    // two 4-bit note offsets; 0 = off
  unsigned char vibrato;     // divisor; 0 = off
  unsigned char volume;      // 0..64 nominally; the sound player caps it
  unsigned short adsrPos;
  unsigned short egPos;
  unsigned short modPos;
  unsigned short lfoPos;
  unsigned char adsrCount;
  unsigned char egCount;
  unsigned char modCount;
  unsigned char lfoCount;
  unsigned char fxCount;
  unsigned char adsrControl;  // 0 off, 1 run once, other values repeat
  unsigned char lfoControl;
  unsigned char egControl;
  unsigned char modControl;
  unsigned char fxType;
  bool retrigger;
  bool newNote;
};

// The last row a tick read: the position, speed and pending jump right after
// its commands, before the position moved on, and the tick (counted from 1).
struct RowRead {
  int step;
  int row;
  int speed;
  int jumpStep;
  long long tick;
};

// Where the song is, published after every tick for displays on other threads.
struct SongPosition {
  int step;
  int row;          // the row the next row tick reads
  int speed;
  long long ticks;  // ticks run since Start
  // The row being heard: the one read last, until the first is read row 0 of
  // step 0 (the first to come). Published together, so never torn apart.
  int heardStep = 0;
  int heardRow = 0;
};

class Player {
 public:
  Player(Module* module, bool stereo);
  // kDevice: the sound player opens the output the installed finder gives
  // (audio_output.h), whose pulls reach this Player through the sound player.
  // kDetached: no audio output; the owner pulls the blocks itself (Run, then
  // Mix or GetBlock). Any number of either may exist at once.
  enum class Output { kDevice, kDetached };
  Player(Module* module, bool stereo, Output output);
  virtual ~Player();

  // kNotModule when Init refuses the module (nothing else is done), kNoOutput
  // when the audio output failed, kNoSoundPlayer after Stop.
  StartResult Start();
  int Stop();
  void SetStep(int newStep);
  void IncStep();
  void DecStep();
  void Run();
  int Mix();
  unsigned short PerToFreq(unsigned short period);

  // Step moves from another thread while audio runs: applied at the next tick.
  void RequestStepMove(int delta);
  SongPosition GetSongPosition() const;
  // Holds or resumes the audio output: the ticks stop with it, the song
  // position stays. Front end's thread; false when no output is open.
  bool Pause(bool paused);
  bool IsPaused() const { return paused; }
  // Why the audio output stopped for good while playing (its device went
  // away), or null while it plays. Front end's thread.
  const char* OutputLost();
  // The volume (0..64) voice 0..3 sounded at in the last mix, 0 when it was
  // silent; published after every mix for level meters on other threads.
  int GetVoiceLevel(int voice) const;

  // Voices whose bit is set (bit v for voice v) keep stepping but are not
  // heard; the others sound exactly as before. Any thread.
  void SetMuteMask(unsigned mask);
  unsigned GetMuteMask() const;

  // Ticks run since Start on the song's own timeline.
  long long GetTicksRun() const { return ticksRun; }
  // Brings the song to the state after `ticks` ticks of an uninterrupted play
  // from Start (step moves undone); with mixLast the block of the last tick is
  // mixed as well, else the voices are stepped through it silently. Moves
  // backward start again from the nearest saved point. Owner's thread, with
  // no output pulling at the same time.
  void AdvanceTo(long long ticks, bool mixLast);
  // Whether a long AdvanceTo may step the voices on a second thread (the
  // default); without, it runs on the caller's alone, to the same state.
  // Owner's thread.
  void AllowSeekThread(bool allowed) { seekThread.store(allowed, std::memory_order_relaxed); }
  // Any thread may ask (the library measures loudness on whichever calls it).
  bool SeekThreadAllowed() const { return seekThread.load(std::memory_order_relaxed); }
  // The last mixed block (882 frames, left then right); null before Start.
  const signed char* GetBlock() const;
  // Each voice's own stream beside the mix (LSoundPlayer::SetVoiceScopes);
  // a move in the song (AdvanceTo) empties them. False before Start or
  // when out of memory. Front end's thread.
  bool SetVoiceScopes(bool on);

  // Called after every tick, on the audio thread, with its data (the front
  // end's view); set by a front end that redraws from it while no song plays.
  // It must only record that a block is ready.
  struct TickHook {
    void (*call)(void* data) = nullptr;
    void* data = nullptr;
  };
  static TickHook tickHook;

  static const unsigned short zmper[256];
  static const short vibtable[8];

  // Read access for tests and tools.
  const VoiceState& GetVoice(int v) const { return voices[v]; }
  const unsigned char* GetSynthWave(int v) const { return synthWave[v]; }
  LSoundPlayer* GetSoundPlayer() { return soundPlayer; }
  int GetStep() const { return step; }
  int GetRow() const { return row; }
  short GetSpeed() const { return speed; }
  int GetJumpStep() const { return jumpStep; }
  const RowRead& GetLastRow() const { return lastRow; }

 private:
  void ZmPlay();
  void ZmNext();
  void ZmProcess();
  void ZmFx();
  void ZmArpeggio(short voice, unsigned char value);
  void ZmAutoSlide(short voice, unsigned char value);
  void ZmVibrato(short voice);
  void ZmSynthFx(short voice);
  void ZmAveraging(short voice);
  void ZmTransform(short voice, unsigned char table, unsigned char stepSize, bool invert);
  unsigned short NotePeriod(int index) const;
  void PublishPosition();
  // Everything a tick and a mix read and change, apart from the module.
  struct Checkpoint {
    int row, step, jumpStep;
    RowRead lastRow;
    short speed, speedCount, arpCount, vibratoPhase;
    VoiceState voices[kVoices];
    unsigned char synthWave[kVoices][32];
    VoiceSet::Saved sound;  // the sound player's voices
  };
  Checkpoint SaveEngine() const;  // the voices left empty
  Checkpoint Save() const;
  void Restore(const Checkpoint& point);
  void SkipTicks(long long end);
  void SkipTicksRecorded(long long end);

  Module* module;
  LSoundPlayer* soundPlayer;
  int row = 0;
  int step = 0;
  int jumpStep = -1;
  short speed = 6;
  short speedCount = 0;
  short arpCount = 0;
  short vibratoPhase = 0;
  VoiceState voices[kVoices] = {};
  unsigned char synthWave[kVoices][32] = {};
  bool stereo;
  bool detached = false;
  bool started = false;
  bool paused = false;  // the output is held (front end's thread)
  std::atomic<unsigned> muteMask{0};
  long long ticksRun = 0;
  RowRead lastRow{0, 0, 6, -1, 0};
  bool blockMixed = false;   // the block holds the mix of the last tick
  std::atomic<bool> seekThread{true};  // AllowSeekThread
  bool offTimeline = false;  // a step move has left the uninterrupted play
  // Saved states every kCheckpointTicks ticks along the uninterrupted play,
  // made while moving forward; [i] is the state after i * kCheckpointTicks.
  static constexpr long long kCheckpointTicks = 250;
  std::vector<Checkpoint> checkpoints;
  // The voice operations of a long silent run: one script being recorded
  // while the voice pass plays those handed over before (as many as it queues).
  static constexpr int kScriptSlots = 4;
  std::unique_ptr<VoiceScript> scripts[kScriptSlots];

  std::atomic<int> pendingStepMove{0};
  std::atomic<int> shownStep{0}, shownRow{0}, shownSpeed{6};
  std::atomic<long long> shownTicks{0};
  std::atomic<int> shownHeard{0};  // step * 16 + row
  std::atomic<int> shownLevel[kVoices] = {};
};
