// SPDX-License-Identifier: MIT
// Every accessor of a loaded module, with numbers inside and outside their ranges.
#include "module_reads.h"

#include <initializer_list>

#include "kwplay/module.h"

// Most results are dropped, since a call matters here for the memory it touches. Where an accessor
// hands back a pointer, bytes behind it are read into a volatile sink, which keeps the compiler
// from removing the read.
void ReadEverything(Module& module) {
  for (short n = -1; n <= 16; ++n) {
    char* name;
    unsigned short a, b, c, d;
    unsigned char* data;
    unsigned char t, u, w, x, y;
    module.IsSynthInstrument(n);
    module.GetInstrumentVolume(n);
    // The out variables are shared by the calls below and start uninitialized, so name is followed
    // only after a true return.
    if (module.GetSampledInstrument(n, name, a, b, c, d)) {
      volatile char sink = 0;
      // Stops at a NUL or after 24 characters, so a name that fills its field needs no terminator.
      for (int i = 0; i < 24 && name[i]; ++i) sink = static_cast<char>(sink + name[i]);
    }
    // A zero length has no last byte: a - 1 would index -1.
    if (module.GetSampledInstrument(n, a, b, c, d, data) && a) {
      volatile unsigned char sink = data[a - 1];
      (void)sink;
    }
    if (module.GetSynthInstrument(n, a, data) && a) {
      volatile unsigned char sink = data[a - 1];
      (void)sink;
    }
    module.GetSynthADSRData(n, t, a, u);
    module.GetSynthLFOData(n, t, a, u, w);
    module.GetSynthEGData(n, t, a, u);
    module.GetSynthFXData(n, t, u);
    module.GetSynthMODData(n, t, a, u);
    module.GetSynthControls(n, t, u, w, x, y);
    module.GetSynthDelays(n, t, u, w, x);
  }
  // Positions 63 and 64 lie on either side of a 64-byte table's end.
  for (unsigned table : {0u, 1u, 254u, 255u})
    for (unsigned position : {0u, 63u, 64u, 4095u, 65535u})
      module.GetTableValue(static_cast<unsigned char>(table), static_cast<unsigned short>(position));
  const unsigned steps = module.GetNumSteps();
  // With no steps, steps - 1 would wrap around and become 65535 in the cast, so 0 stands in.
  for (unsigned step : {0u, 1u, steps ? steps - 1 : 0u, 65535u})
    for (unsigned short voice = 0; voice < 4; ++voice) {
      module.GetPattern(static_cast<unsigned short>(step), voice);
      module.GetST(static_cast<unsigned short>(step), voice);
      module.GetTR(static_cast<unsigned short>(step), voice);
    }
  const unsigned patterns = module.GetNumPatterns();
  for (unsigned pattern : {0u, 1u, patterns, 65535u})
    for (unsigned short row : {0, 15}) {
      module.GetNote(static_cast<unsigned short>(pattern), row);
      module.GetInstrument(static_cast<unsigned short>(pattern), row);
      module.GetFX(static_cast<unsigned short>(pattern), row);
      module.GetFXByte(static_cast<unsigned short>(pattern), row);
    }
  volatile char sink = module.GetSongName()[26];
  (void)sink;
}
