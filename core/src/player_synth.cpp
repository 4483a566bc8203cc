// SPDX-License-Identifier: MIT
// The synth instrument engine: the ADSR, LFO, EG, FX and MOD groups, run once
// per tick on a voice playing a synthetic instrument.
#include "kwplay/module.h"
#include "kwplay/player.h"
#include "kwplay/sound_player.h"

namespace {

// One step of a table group (ADSR, LFO, EG, MOD): counts down, and when the
// count runs out returns true with the position to read, then moves on.
// Speed 0 puts the next step 256 ticks later; length 0 wraps only after 65536 steps.
bool TableStep(unsigned char& control, unsigned char& count, unsigned short& pos, unsigned char speed,
               unsigned short length, unsigned short& readAt) {
  if (control == 0) return false;
  if (--count != 0) return false;
  count = speed;
  readAt = pos;
  if (++pos == length) {
    pos = 0;
    if (control == 1) control = 0;
  }
  return true;
}

}  // namespace

void Player::ZmSynthFx(short v) {
  VoiceState& vs = voices[v];
  unsigned char* wave = synthWave[v];
  bool changed = false;
  unsigned char table = 0, speedValue = 0, depth = 0;
  unsigned short length = 0, at = 0;

  if (vs.adsrControl != 0 && module->GetSynthADSRData(vs.instrument, table, length, speedValue) &&
      TableStep(vs.adsrControl, vs.adsrCount, vs.adsrPos, speedValue, length, at)) {
    soundPlayer->SetVolume(v, (vs.volume * module->GetTableValue(table, at)) >> 8);
  }

  if (vs.lfoControl != 0 && module->GetSynthLFOData(vs.instrument, table, length, speedValue, depth) &&
      TableStep(vs.lfoControl, vs.lfoCount, vs.lfoPos, speedValue, length, at)) {
    int divisor = depth == 0 ? 1 : depth;
    int offset = (module->GetTableValue(table, at) - 128) / divisor;
    soundPlayer->SetFrequency(v, PerToFreq(static_cast<unsigned short>(vs.period + offset)));
  }

  if (vs.egControl != 0 && module->GetSynthEGData(vs.instrument, table, length, speedValue) &&
      TableStep(vs.egControl, vs.egCount, vs.egPos, speedValue, length, at)) {
    // Rebuilding from the instrument discards what FX and MOD did before.
    unsigned short waveLength = 0;
    unsigned char* source = nullptr;
    module->GetSynthInstrument(vs.instrument, waveLength, source);
    module->ReadWave(source, wave, 32);
    int inverted = module->GetTableValue(table, at) >> 3;
    for (int i = 0; i < inverted; ++i) wave[i] = static_cast<unsigned char>(255 - wave[i]);
    changed = true;
  }

  if (vs.fxType != 0 && module->GetSynthFXData(vs.instrument, table, speedValue)) {
    if (--vs.fxCount == 0) {
      vs.fxCount = 1;
      changed = true;
      switch (vs.fxType) {
        case 1:
          ZmAveraging(v);
          vs.fxCount = speedValue;
          break;
        case 2: ZmTransform(v, table, speedValue, true); break;
        case 3: ZmTransform(v, table, speedValue, false); break;
        case 4: ZmTransform(v, static_cast<unsigned char>(table + 1), speedValue, false); break;
        case 5: ZmTransform(v, table, speedValue, false); break;
        default: break;  // the wave is handed over unchanged
      }
    }
  }

  if (vs.modControl != 0 && module->GetSynthMODData(vs.instrument, table, length, speedValue) &&
      TableStep(vs.modControl, vs.modCount, vs.modPos, speedValue, length, at)) {
    wave[31] = module->GetTableValue(table, at);
    changed = true;
  }

  if (changed) soundPlayer->Update(v, wave, 0, 32);
}

void Player::ZmAveraging(short v) {
  unsigned char* b = synthWave[v];
  unsigned m = b[0];
  for (int i = 1; i <= 30; ++i) {
    m = (m + b[i + 1]) >> 1;
    b[i] = static_cast<unsigned char>(m);
  }
}

void Player::ZmTransform(short v, unsigned char table, unsigned char stepSize, bool invert) {
  unsigned char* b = synthWave[v];
  for (int i = 0; i < 32; ++i) {
    unsigned char target = module->GetTableValue(table, static_cast<unsigned short>(i));
    if (invert) target = static_cast<unsigned char>(255 - target);
    // A byte closer than the step passes its target, so the wave keeps swinging around it.
    b[i] = static_cast<unsigned char>(b[i] >= target ? b[i] - stepSize : b[i] + stepSize);
  }
}
