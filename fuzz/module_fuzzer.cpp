// Feeds arbitrary bytes to the loader as a module file and, when it accepts
// them, plays a few seconds through the whole engine with no device.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "kwplay/audio_output.h"
#include "kwplay/module.h"
#include "kwplay/player.h"
#include "kwplay/song_length.h"
#include "kwplay/sound_player.h"

namespace {

// Every accessor a front end or the engine can reach, with wild arguments too.
void ReadEverything(Module& module) {
  for (short n = -1; n <= 16; ++n) {
    char* name;
    unsigned short a, b, c, d;
    unsigned char* data;
    unsigned char t, u, w, x, y;
    module.IsSynthInstrument(n);
    module.GetInstrumentVolume(n);
    if (module.GetSampledInstrument(n, name, a, b, c, d)) {
      volatile char sink = 0;
      for (int i = 0; i < 24 && name[i]; ++i) sink = static_cast<char>(sink + name[i]);
    }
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
  for (unsigned table : {0u, 1u, 254u, 255u})
    for (unsigned position : {0u, 63u, 64u, 4095u, 65535u})
      module.GetTableValue(static_cast<unsigned char>(table), static_cast<unsigned short>(position));
  for (unsigned step : {0u, 1u, 65535u})
    for (unsigned short voice = 0; voice < 4; ++voice) module.GetPattern(static_cast<unsigned short>(step), voice);
  for (unsigned pattern : {0u, 1u, 65535u}) module.GetNote(static_cast<unsigned short>(pattern), 15);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The image is a heap buffer of exactly the file's size, as the programs read it.
  std::unique_ptr<unsigned char[]> image(new unsigned char[size ? size : 1]);
  if (size) std::memcpy(image.get(), data, size);
  SetAudioOutputFinder(&FindPulledOutput);

  Module module(image.get(), size);
  std::unique_ptr<Player> player(new Player(&module, true));
  theplayer = player.get();
  if (player->Start() == 0) {
    ReadEverything(module);
    MeasureSongLength(module);
    // Three seconds, in pulls of odd sizes so blocks split mid-pull.
    unsigned char out[4096];
    long remaining = 3L * 44100 * 2;
    for (unsigned long pull = 333; remaining > 0; pull = pull * 7 % 4001 + 1) {
      unsigned long bytes = pull < static_cast<unsigned long>(remaining) ? pull : static_cast<unsigned long>(remaining);
      LSoundPlayer::audioCallback(nullptr, out, bytes);
      remaining -= static_cast<long>(bytes);
    }
    signed char snapshot[kPlayBufferBytes];
    ReadPlayBuffer(snapshot, 0, kPlayBufferBytes);
    player->GetSongPosition();
  }
  player.reset();
  theplayer = nullptr;
  return 0;
}
