// SPDX-License-Identifier: MIT
// Row processing: decoding one row of the four patterns (ZmNext) and starting
// and tuning the voices it marked (ZmProcess).
#include "kwplay/module.h"
#include "kwplay/player.h"
#include "kwplay/sound_player.h"

// Turns one pattern row into running voices in two passes. The first decodes each voice's cell
// into its VoiceState, applies the row command and marks what must start; the second, ZmProcess,
// starts and tunes the marked voices. Both must run for the same row, in this order, since
// retrigger and newNote carry the result between them. Speed and jumpStep are shared by the
// voices, so the last voice to set one wins.
void Player::ZmNext() {
  for (short v = 0; v < kVoices; ++v) {
    VoiceState& vs = voices[v];
    auto s = static_cast<unsigned short>(step);
    auto r = static_cast<unsigned short>(row);
    unsigned short pattern = module->GetPattern(s, v);
    unsigned char transpose = module->GetTR(s, v);
    unsigned char soundTranspose = module->GetST(s, v);
    unsigned char note = module->GetNote(pattern, r);
    unsigned char command = module->GetFX(pattern, r);
    unsigned char param = module->GetFXByte(pattern, r);
    unsigned char instrument = module->GetInstrument(pattern, r);

    // Command 10 suppresses the transposes: high nibble the note's, low nibble the instrument's.
    if (transpose != 0 && note != 0 && !(command == 10 && (param & 0xF0) != 0))
      note = static_cast<unsigned char>(note + transpose);
    // An empty instrument field stays empty instead of becoming the transpose value.
    if (soundTranspose != 0 && instrument != 0 && !(command == 10 && (param & 0x0F) != 0))
      instrument = static_cast<unsigned char>(instrument + soundTranspose);

    unsigned short period = 0;
    // The note is taken as signed, so 0xFF asks for index 34 and note 1 for 36. A note transposed
    // to 0 counts as no note.
    if (note != 0) period = NotePeriod(static_cast<signed char>(note) + 35);

    vs.retrigger = false;
    if (note != 0) {
      // A note without an instrument reuses the voice's last one; an instrument without a note is
      // not stored.
      if (instrument == 0) instrument = vs.instrument;
      // Cleared ahead of the switch, so that this row's own command can set one of them again.
      vs.autoSlide = vs.arpeggio = vs.vibrato = 0;
      // Commands 13 to 15 play the note legato: the sound goes on, only the pitch changes.
      if (command < 13) {
        vs.retrigger = true;
        soundPlayer->Stop(v);
        vs.adsrPos = vs.egPos = vs.modPos = vs.lfoPos = 0;
        vs.adsrCount = 1;
      }
    }
    vs.newNote = false;
    if (note != 0) {
      vs.newNote = true;
      vs.note = note;
      vs.period = period;
      vs.instrument = instrument;
      // Resets the volume to the instrument's own before the switch, which lets command 1 override
      // it.
      vs.volume = static_cast<unsigned char>(module->GetInstrumentVolume(instrument));
    }
    // Kept for ZmFx, which plays command 0 with a nonzero parameter as an arpeggio on later ticks.
    vs.command = command;
    vs.param = param;

    switch (command) {
      case 1:
        vs.volume = param;
        soundPlayer->SetVolume(v, param);
        break;
      case 2:
        speed = param;
        break;
      case 4:
        // A smaller period is a higher pitch: from 428, a parameter of 28 leaves 400 and raises
        // the frequency from 8192 to 8765.
        vs.period = static_cast<unsigned short>(vs.period - param);
        soundPlayer->SetFrequency(v, PerToFreq(vs.period));
        break;
      case 5:
        vs.period = static_cast<unsigned short>(vs.period + param);
        soundPlayer->SetFrequency(v, PerToFreq(vs.period));
        break;
      case 6:
        // Commands 6, 8 and 9 each clear the other two effects, so that only one of them bends the
        // pitch at a time.
        vs.vibrato = param;
        vs.autoSlide = 0;
        vs.arpeggio = 0;
        break;
      case 7:
        jumpStep = param;
        break;
      case 8:
        vs.autoSlide = param;
        vs.arpeggio = 0;
        vs.vibrato = 0;
        break;
      case 9:
        vs.arpeggio = param;
        vs.vibrato = 0;
        vs.autoSlide = 0;
        break;
      case 11:
        vs.fxType = param;
        break;
      case 13:
        // Flips the lowest bit, then also does the work of commands 14 and 15: restart the ADSR
        // and set the arpeggio.
        vs.fxType ^= 1;
        [[fallthrough]];
      case 14:
        vs.adsrPos = 0;
        vs.adsrCount = 1;
        // With the ADSR switched off, resetting its position would have no use, so it is turned
        // on.
        if (vs.adsrControl == 0) vs.adsrControl = 1;
        [[fallthrough]];
      case 15:
        vs.arpeggio = param;
        break;
      default:  // 0, 3, 10 and 12 do nothing at the row
        break;
    }
  }
}

// Starts the voices marked for a retrigger; a legato note skips that part and is only retuned at
// the end.
void Player::ZmProcess() {
  for (short v = 0; v < kVoices; ++v) {
    VoiceState& vs = voices[v];
    if (vs.retrigger) {
      unsigned char startVolume = vs.volume;
      if (module->IsSynthInstrument(vs.instrument)) {
        unsigned short waveLength = 0;
        unsigned char* wave = nullptr;
        module->GetSynthInstrument(vs.instrument, waveLength, wave);
        // Each voice gets its own 32-byte copy; where the wave runs past the image it is filled
        // with 128.
        module->ReadWave(wave, synthWave[v], 32);
        soundPlayer->Update(v, wave, 0, 32);

        unsigned char egDelay = 0, lfoDelay = 0, fxDelay = 0, modDelay = 0;
        module->GetSynthDelays(vs.instrument, egDelay, lfoDelay, fxDelay, modDelay);
        module->GetSynthControls(vs.instrument, vs.adsrControl, vs.lfoControl, vs.egControl, vs.fxType,
                                 vs.modControl);
        // Counters start one above the stored delay, so a delay of 0 gives 1.
        vs.egCount = static_cast<unsigned char>(egDelay + 1);
        vs.lfoCount = static_cast<unsigned char>(lfoDelay + 1);
        vs.fxCount = static_cast<unsigned char>(fxDelay + 1);
        vs.modCount = static_cast<unsigned char>(modDelay + 1);

        unsigned char adsrTable = 0, adsrSpeed = 0;
        unsigned short adsrLength = 0;
        module->GetSynthADSRData(vs.instrument, adsrTable, adsrLength, adsrSpeed);
        // Replaces the 1 that ZmNext set, which remains only for sampled instruments.
        vs.adsrCount = adsrSpeed;
        // The first ADSR value scales the starting level: volume 64 with table value 128 gives 64
        // * 128 >> 8 = 32. The voice's own volume stays unscaled.
        if (vs.adsrControl != 0)
          startVolume = static_cast<unsigned char>((vs.volume * module->GetTableValue(adsrTable, 0)) >> 8);
      }
      soundPlayer->Play(v, vs.instrument, PerToFreq(vs.period), startVolume);
    }
    // newNote is also set for legato notes, which did not pass through Play. A period of 0 leaves
    // the frequency alone.
    if (vs.period != 0 && vs.newNote) {
      soundPlayer->SetFrequency(v, PerToFreq(vs.period));
      vs.newNote = false;
    }
  }
}
