// SPDX-License-Identifier: MIT
// Decoding of one 32-byte instrument record.
#include "kwplay/instrument.h"

#include <cstring>

namespace {
// Turns one 32-byte big-endian record into fields that the getters then copy out. Parse must run
// first: its first byte picks the synthetic layout (0xFF) or the sampled one, and isSynth records
// that choice. The fields of the other layout are not reset, so the flag decides which values
// count. Sample and wave bytes are not copied; dataStart points into the caller's buffers, which
// must outlive the object.
unsigned short Word(const unsigned char* p) { return static_cast<unsigned short>(p[0] << 8 | p[1]); }
unsigned short Doubled(const unsigned char* p) { return static_cast<unsigned short>(Word(p) * 2); }
}  // namespace

Instrument::Instrument() = default;
Instrument::~Instrument() = default;

void Instrument::Parse(unsigned char* record, unsigned char* samplePtr, unsigned char* synthTables) {
  if (record[0] == 0xFF) {
    isSynth = 1;
    marker = 0xFF;
    waveTable = record[1];
    // Lengths read with Doubled are stored halved: bytes 0x00 0x10 give 32. The product is cut to
    // 16 bits.
    waveLength = Doubled(record + 2);
    adsrControl = record[4];
    adsrTable = record[5];
    adsrLength = Word(record + 6);
    adsrSpeed = record[8];
    lfoControl = record[9];
    lfoTable = record[10];
    lfoDepth = record[11];
    lfoLength = Word(record + 12);
    lfoDelay = record[14];
    lfoSpeed = record[15];
    egControl = record[16];
    egTable = record[17];
    egLength = Word(record + 18);
    egDelay = record[20];
    egSpeed = record[21];
    fxType = record[22];
    fxSpeed = record[23];
    fxDelay = record[24];
    modControl = record[25];
    modTable = record[26];
    modSpeed = record[27];
    modDelay = record[28];
    synthVolume = record[29];
    modLength = Word(record + 30);
    // Each table takes 64 bytes, so waveTable 3 starts 192 bytes in. The number is not checked
    // here; Module::GetSynthInstrument clips the wave to the image.
    dataStart = synthTables + 64 * waveTable;
  } else {
    isSynth = 0;
    std::memcpy(name, record, sizeof name);
    sampleLength = Doubled(record + 24);
    // Unlike the two lengths around it, the repeat start is taken as stored, without doubling.
    repeatStart = Word(record + 26);
    repeatLength = Doubled(record + 28);
    sampleVolume = Word(record + 30);
    dataStart = samplePtr;
  }
}

int Instrument::IsSynthInstr() { return isSynth; }

int Instrument::GetSampledInstr(char*& outName, unsigned short& length, unsigned short& start,
                                unsigned short& loopLength, unsigned short& volume) {
  // A synthetic instrument returns before any output is written, so the caller's variables keep
  // their values. On success outName points into this object.
  if (isSynth) return 0;
  outName = name;
  length = sampleLength;
  start = repeatStart;
  loopLength = repeatLength;
  volume = sampleVolume;
  return 1;
}

unsigned short Instrument::GetSampledInstrSize() { return sampleLength; }
unsigned char* Instrument::GetSampledInstrStart() { return dataStart; }
unsigned char* Instrument::GetSynthInstrStart() { return dataStart; }
unsigned short Instrument::GetSynthInstrSize() { return waveLength; }
// For a sampled instrument only the low byte of the volume word counts, which is byte 31 of the
// record.
int Instrument::GetInstrVolume() { return isSynth ? synthVolume : (sampleVolume & 0xFF); }

// The synth getters fill their outputs for either kind of instrument; a return of 0 tells the
// caller to ignore them.
int Instrument::GetSynthADSRData(unsigned char& table, unsigned short& length, unsigned char& speed) {
  table = adsrTable;
  length = adsrLength;
  speed = adsrSpeed;
  return isSynth;
}

int Instrument::GetSynthLFOData(unsigned char& table, unsigned short& length, unsigned char& speed,
                                unsigned char& depth) {
  table = lfoTable;
  length = lfoLength;
  speed = lfoSpeed;
  depth = lfoDepth;
  return isSynth;
}

int Instrument::GetSynthEGData(unsigned char& table, unsigned short& length, unsigned char& speed) {
  table = egTable;
  length = egLength;
  speed = egSpeed;
  return isSynth;
}

int Instrument::GetSynthFXData(unsigned char& table, unsigned char& speed) {
  table = waveTable;
  speed = fxSpeed;
  return isSynth;
}

int Instrument::GetSynthMODData(unsigned char& table, unsigned short& length, unsigned char& speed) {
  table = modTable;
  length = modLength;
  speed = modSpeed;
  return isSynth;
}

int Instrument::GetSynthControls(unsigned char& adsr, unsigned char& lfo, unsigned char& eg,
                                 unsigned char& fx, unsigned char& mod) {
  adsr = adsrControl;
  lfo = lfoControl;
  eg = egControl;
  fx = fxType;
  mod = modControl;
  return isSynth;
}

int Instrument::GetSynthDelays(unsigned char& eg, unsigned char& lfo, unsigned char& fx,
                               unsigned char& mod) {
  eg = egDelay;
  lfo = lfoDelay;
  fx = fxDelay;
  mod = modDelay;
  return isSynth;
}
