// SPDX-License-Identifier: MIT
// One voice: plays a run of unsigned 8-bit sound bytes (128 = silence) at a
// playback rate into the 44100 Hz output by nearest-sample stepping.
// Threading: programmed and read only on the audio thread (inside ticks and mixes).
#pragma once

#include <atomic>
#include <cstdint>

// The voices of a song, 0 and 3 on the left and 1 and 2 on the right. The
// format has four; the mix, the skips and the saved states (kwplay/voice_set.h)
// are built for them.
constexpr int kVoices = 4;

// What a voice needs to go on exactly from a point in the song: its sound,
// loop, overlay, volume, position and phase. The side is not part of it.
struct VoiceSnapshot {
  unsigned char* sample;
  unsigned char* overlay;
  unsigned short overlayStart, overlayLength, length, loopStart, loopLength;
  int volume;
  unsigned short position;
  bool active;
  double phase, step;
};

class LChannel {
 public:
  LChannel();
  ~LChannel();

  // Loops that would run past the given bytes are kept inside them.
  void SetPlayBuffer(unsigned char* sound, unsigned short length, unsigned short loopStart,
                     unsigned short loopLength);
  void Update(unsigned char* bytes, unsigned short start, unsigned short length);
  void SetFrequency(int rate);
  void SetLeftRight(bool left);
  void SetVolume(int volume);
  void StartPlay();
  void StopPlay();
  // One output frame: both outputs are 128 except the voice's own side.
  void GetNextBytes(unsigned char& left, unsigned char& right);
  // Adds the voice's signed contribution (byte - 128) of the next `frames`
  // frames to its side's accumulator; the same as `frames` calls of GetNextBytes.
  void MixInto(int* leftAcc, int* rightAcc, int frames);
  // The same into an interleaved accumulator (left, right per frame).
  void MixFrames(int* acc, int frames);

  VoiceSnapshot Save() const;
  void Restore(const VoiceSnapshot& state);

  bool IsActive() const { return active; }
  bool IsLeft() const { return leftSide.load(std::memory_order_relaxed); }
  int GetVolume() const { return volume; }
  unsigned short GetPosition() const { return position; }
  double GetStep() const { return step; }

 private:
  // The voices mix and skip together, four lanes side by side.
  friend class VoiceSet;
  struct Lane;
  void Prepare(Lane& lane, bool muted);
  // Steps the voice through `frames` frames in closed form where its phase
  // arithmetic is exact; false, changing nothing, where it is not.
  bool SkipExactly(int frames);
  bool SkipByAdvances(int frames, int e, uint64_t stepUnits, uint64_t phaseUnits);
  void Accumulate(int* acc, int stride, int frames);
  unsigned char SoundByte() const;
  void Advance();

  unsigned char* sample = nullptr;
  unsigned char* overlay = nullptr;
  unsigned short overlayStart = 0;
  unsigned short overlayLength = 0;
  unsigned short length = 0;
  unsigned short loopStart = 0;
  unsigned short loopLength = 0;  // 0, 1 or 2: plays once
  int volume = 0;                 // 0..64
  // Placed from the front end's thread right after the output starts, while the
  // audio thread may already mix.
  std::atomic<bool> leftSide{true};
  unsigned short position = 0;
  bool active = false;
  double phase = 0.0;  // frames counted since the position last advanced
  double step = 1.0;   // frames per sound byte: 44100 / rate
  // A short sound with its overlay laid over it, for the block mix.
  static constexpr int kCompositeBytes = 512;
  unsigned char composite[kCompositeBytes] = {};
  // Each sound byte's signed contribution at scaleVolume, for the block mix.
  signed char scale[256] = {};
  int scaleVolume = 0;
  bool scaleReady = false;
};
