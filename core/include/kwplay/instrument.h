// SPDX-License-Identifier: MIT
// One decoded instrument record of a module: sampled or synthetic.
// Built and read on whichever thread owns the Module; see module.h.
#pragma once

class Instrument {
 public:
  Instrument();
  virtual ~Instrument();

  // Decodes the 32-byte record. samplePtr is where a sampled instrument's data
  // would start, synthTables the first byte of synth table 0.
  void Parse(unsigned char* record, unsigned char* samplePtr, unsigned char* synthTables);

  int IsSynthInstr();
  // Sampled only (returns 0 and writes nothing for a synthetic instrument):
  // name (24 stored characters, not terminated), length, repeat start,
  // repeat length (all bytes) and the stored volume word.
  int GetSampledInstr(char*& name, unsigned short& length, unsigned short& repeatStart,
                      unsigned short& repeatLength, unsigned short& volume);
  unsigned short GetSampledInstrSize();
  unsigned char* GetSampledInstrStart();
  unsigned char* GetSynthInstrStart();
  unsigned short GetSynthInstrSize();
  int GetInstrVolume();

  // The synthetic groups; these write their outputs whatever the kind and
  // return isSynth. Only Module checks the number and the kind.
  int GetSynthADSRData(unsigned char& table, unsigned short& length, unsigned char& speed);
  int GetSynthLFOData(unsigned char& table, unsigned short& length, unsigned char& speed,
                      unsigned char& depth);
  int GetSynthEGData(unsigned char& table, unsigned short& length, unsigned char& speed);
  int GetSynthFXData(unsigned char& waveTable, unsigned char& speed);
  int GetSynthMODData(unsigned char& table, unsigned short& length, unsigned char& speed);
  int GetSynthControls(unsigned char& adsr, unsigned char& lfo, unsigned char& eg,
                       unsigned char& fxType, unsigned char& mod);
  int GetSynthDelays(unsigned char& eg, unsigned char& lfo, unsigned char& fx,
                     unsigned char& mod);

 private:
  friend class Module;

  int isSynth = 0;
  // Sampled fields.
  char name[24] = {};
  unsigned short sampleLength = 0;  // bytes (twice the stored words, low 16 bits)
  unsigned short repeatStart = 0;   // bytes, as stored
  unsigned short repeatLength = 0;  // bytes (twice the stored words, low 16 bits)
  unsigned short sampleVolume = 0;  // the stored word; the low byte is the volume
  // Synthetic fields.
  unsigned char marker = 0;
  unsigned char waveTable = 0;
  unsigned short waveLength = 0;  // bytes (twice the stored words, low 16 bits)
  unsigned char adsrControl = 0, adsrTable = 0;
  unsigned short adsrLength = 0;
  unsigned char adsrSpeed = 0;
  unsigned char lfoControl = 0, lfoTable = 0, lfoDepth = 0;
  unsigned short lfoLength = 0;
  unsigned char lfoDelay = 0, lfoSpeed = 0, egControl = 0, egTable = 0;
  unsigned short egLength = 0;
  unsigned char egDelay = 0, egSpeed = 0, fxType = 0, fxSpeed = 0, fxDelay = 0;
  unsigned char modControl = 0, modTable = 0, modSpeed = 0, modDelay = 0, synthVolume = 0;
  unsigned short modLength = 0;
  // Sampled: first sample byte; synthetic: first byte of the wave table.
  unsigned char* dataStart = nullptr;
};
