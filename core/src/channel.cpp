// SPDX-License-Identifier: MIT
// A voice: nearest-sample stepping over a sound with an optional loop and an
// overlay window, scaled by volume and routed to one side.
#include "kwplay/channel.h"

#include <cstdint>

LChannel::LChannel() = default;
LChannel::~LChannel() = default;

void LChannel::SetPlayBuffer(unsigned char* sound, unsigned short soundLength, unsigned short start,
                             unsigned short loop) {
  sample = sound;
  length = soundLength;
  loopStart = start;
  loopLength = loop;
  // A loop that would run past the bytes given is kept inside them; one that
  // starts past them leaves a sound that plays once.
  if (loopLength > 2 && uint32_t{loopStart} + loopLength > length)
    loopLength = loopStart < length ? static_cast<unsigned short>(length - loopStart) : 0;
  position = 0;
  phase = 0.0;
  overlay = nullptr;
  overlayStart = 0;
  overlayLength = 0;
}

void LChannel::Update(unsigned char* bytes, unsigned short start, unsigned short count) {
  overlay = bytes;
  overlayStart = start;
  overlayLength = count;
}

void LChannel::SetFrequency(int rate) {
  if (rate <= 0) rate = 1;
  step = 44100.0 / rate;
}

VoiceSnapshot LChannel::Save() const {
  return {sample, overlay, overlayStart, overlayLength, length, loopStart, loopLength,
          volume, position, active, phase, step};
}

void LChannel::Restore(const VoiceSnapshot& state) {
  sample = state.sample;
  overlay = state.overlay;
  overlayStart = state.overlayStart;
  overlayLength = state.overlayLength;
  length = state.length;
  loopStart = state.loopStart;
  loopLength = state.loopLength;
  volume = state.volume;
  position = state.position;
  active = state.active;
  phase = state.phase;
  step = state.step;
}

void LChannel::SetLeftRight(bool left) { leftSide.store(left, std::memory_order_relaxed); }
void LChannel::SetVolume(int newVolume) { volume = newVolume; }
void LChannel::StartPlay() { active = true; }
void LChannel::StopPlay() { active = false; }

unsigned char LChannel::SoundByte() const {
  if (overlayLength != 0 && position >= overlayStart && position - overlayStart < overlayLength)
    return overlay[position - overlayStart];
  return sample[position];
}

void LChannel::Advance() {
  phase += 1.0;
  if (phase >= step) {
    phase -= step;
    ++position;
    if (loopLength <= 2) {
      if (position >= length) active = false;
    } else if (uint32_t{position} >= uint32_t{loopStart} + loopLength) {
      position = loopStart;
    }
  }
}

void LChannel::GetNextBytes(unsigned char& left, unsigned char& right) {
  left = right = 128;
  if (!active || !sample) return;
  // Nothing left to read (a one-shot sound of length 0): the voice falls silent.
  if (position >= length) {
    active = false;
    return;
  }
  // Arithmetic shift: divides by 64 rounding toward minus infinity.
  int v = ((SoundByte() - 128) * volume) >> 6;
  unsigned char out = static_cast<unsigned char>(v + 128);
  if (leftSide.load(std::memory_order_relaxed))
    left = out;
  else
    right = out;
  Advance();
}

void LChannel::MixInto(int* leftAcc, int* rightAcc, int frames) {
  int* acc = leftSide.load(std::memory_order_relaxed) ? leftAcc : rightAcc;
  Accumulate(acc, 1, frames);
}

void LChannel::MixFrames(int* acc, int frames) {
  Accumulate(acc + (leftSide.load(std::memory_order_relaxed) ? 0 : 1), 2, frames);
}

void LChannel::Accumulate(int* acc, int stride, int frames) {
  for (int f = 0; f < frames; ++f) {
    if (!active || !sample) return;
    if (position >= length) {
      active = false;
      return;
    }
    int v = ((SoundByte() - 128) * volume) >> 6;
    acc[f * stride] += static_cast<signed char>(v);
    Advance();
  }
}
