// SPDX-License-Identifier: MIT
// The per-tick pass: shared effect counters, then per voice the synth engine,
// vibrato, arpeggio and auto-slide, in that fixed order.
#include "kwplay/module.h"
#include "kwplay/player.h"
#include "kwplay/sound_player.h"

void Player::ZmFx() {
  // Both counters run freely, shared by the four voices, whether or not an effect plays.
  if (++arpCount == 3) arpCount = 0;
  vibratoPhase = static_cast<short>((vibratoPhase + 1) & 7);
  for (short v = 0; v < kVoices; ++v) {
    VoiceState& vs = voices[v];
    if (module->IsSynthInstrument(vs.instrument)) ZmSynthFx(v);
    if (vs.vibrato != 0) ZmVibrato(v);
    if (vs.arpeggio != 0)
      ZmArpeggio(v, vs.arpeggio);
    else if (vs.command == 0 && vs.param != 0)
      ZmArpeggio(v, vs.param);
    if (vs.autoSlide != 0) ZmAutoSlide(v, vs.autoSlide);
  }
}

void Player::ZmArpeggio(short v, unsigned char value) {
  VoiceState& vs = voices[v];
  int offset = arpCount == 1 ? (value & 0x0F) : arpCount == 2 ? (value >> 4) : 0;
  vs.period = NotePeriod(static_cast<signed char>(vs.note + offset) + 35);
  soundPlayer->SetFrequency(v, PerToFreq(vs.period));
}

void Player::ZmAutoSlide(short v, unsigned char value) {
  VoiceState& vs = voices[v];
  vs.period = static_cast<unsigned short>(vs.period + static_cast<signed char>(value));
  soundPlayer->SetFrequency(v, PerToFreq(vs.period));
}

void Player::ZmVibrato(short v) {
  VoiceState& vs = voices[v];
  if (vs.note == 0) return;
  // Swings around the current pitch; the stored period is left alone.
  int offset = vibtable[vibratoPhase] / vs.vibrato;
  soundPlayer->SetFrequency(v, PerToFreq(static_cast<unsigned short>(vs.period + offset)));
}
