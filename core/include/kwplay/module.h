// SPDX-License-Identifier: MIT
// The loaded module: version check and conversion of a file image, and typed,
// bounds-checked read access to its step list, patterns, instruments and synth tables.
// Threading: Init runs on the front end's thread before audio starts; afterwards
// the module is only read (by the audio thread) and never changes.
#pragma once

#include <cstddef>

#include "kwplay/instrument.h"
#include "kwplay/results.h"

class Module {
 public:
  // The image is the whole file; the Module works in place on it and never frees it.
  Module(unsigned char* image, size_t imageLength);
  virtual ~Module();

  // kNotModule when the image is not a module this player can read
  // (unknown version tag, shorter than its head, no steps, or regions past its end).
  LoadResult Init();
  void ConvertHeader();
  void ConvertAmigaSample(unsigned char* start, int count);

  char* GetSongName();
  unsigned short GetNumSteps();
  unsigned short GetNumSynthTables();
  // Highest pattern number the step list names (the number of stored patterns).
  unsigned short GetNumPatterns();

  // Step list.
  unsigned short GetPattern(unsigned short step, unsigned short voice);
  unsigned char GetST(unsigned short step, unsigned short voice);
  unsigned char GetTR(unsigned short step, unsigned short voice);
  // Pattern cells.
  unsigned char GetNote(unsigned short pattern, unsigned short row);
  unsigned char GetInstrument(unsigned short pattern, unsigned short row);
  unsigned char GetFX(unsigned short pattern, unsigned short row);
  unsigned char GetFXByte(unsigned short pattern, unsigned short row);
  // Converted synth-table byte; 128 (the zero line) outside the image.
  unsigned char GetTableValue(unsigned char table, unsigned short position);

  // Instrument queries: 0 (outputs untouched) for a number outside 1..15 or the
  // wrong kind, else 1. Lengths and loops are cut to what the image holds.
  int IsSynthInstrument(short instrument);
  int GetSampledInstrument(short instrument, char*& name, unsigned short& length,
                           unsigned short& repeatStart, unsigned short& repeatLength,
                           unsigned short& volume);
  int GetSampledInstrument(short instrument, unsigned short& length, unsigned short& repeatStart,
                           unsigned short& repeatLength, unsigned short& volume,
                           unsigned char*& data);
  int GetSynthInstrument(short instrument, unsigned short& waveLength, unsigned char*& data);
  int GetSynthADSRData(short instrument, unsigned char& table, unsigned short& length,
                       unsigned char& speed);
  int GetSynthLFOData(short instrument, unsigned char& table, unsigned short& length,
                      unsigned char& speed, unsigned char& depth);
  int GetSynthEGData(short instrument, unsigned char& table, unsigned short& length,
                     unsigned char& speed);
  int GetSynthFXData(short instrument, unsigned char& waveTable, unsigned char& speed);
  int GetSynthMODData(short instrument, unsigned char& table, unsigned short& length,
                      unsigned char& speed);
  int GetSynthControls(short instrument, unsigned char& adsr, unsigned char& lfo,
                       unsigned char& eg, unsigned char& fxType, unsigned char& mod);
  int GetSynthDelays(short instrument, unsigned char& eg, unsigned char& lfo, unsigned char& fx,
                     unsigned char& mod);
  int GetInstrumentVolume(short instrument);

  // Copies count bytes starting at p into dst; bytes outside the image read as 128.
  void ReadWave(const unsigned char* p, unsigned char* dst, int count);

 private:
  // Bytes of the image from p to its end (0 when p lies outside it).
  size_t BytesFrom(const unsigned char* p) const;
  Instrument* Valid(short instrument);

  unsigned char* image;
  size_t imageLength;
  unsigned char* stepList = nullptr;
  unsigned char* patterns = nullptr;
  unsigned char* synthTables = nullptr;
  unsigned char* sampleData = nullptr;
  char songName[27] = {};
  unsigned short numSteps = 0;
  unsigned short numSynthTables = 0;
  unsigned short numPatterns = 0;
  Instrument instruments[15];
  int converted = 0;
};
