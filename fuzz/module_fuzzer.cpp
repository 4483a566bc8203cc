// SPDX-License-Identifier: MIT
// The slow whole-song target: feeds arbitrary bytes to the loader as a module
// file and, when it accepts them, measures the song and plays three seconds
// through the device path (the render callback, handed the sound player) with no device.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "kwplay/audio_output.h"
#include "kwplay/module.h"
#include "kwplay/player.h"
#include "kwplay/song_length.h"
#include "kwplay/sound_player.h"
#include "module_reads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The image is a heap buffer of exactly the file's size, as the programs read it.
  std::unique_ptr<unsigned char[]> image(new unsigned char[size ? size : 1]);
  if (size) std::memcpy(image.get(), data, size);
  SetAudioOutputFinder(&FindPulledOutput);

  Module module(image.get(), size);
  std::unique_ptr<Player> player(new Player(&module, true));
  if (player->Start() == StartResult::kPlaying) {
    ReadEverything(module);
    MeasureSongLength(module);
    // Three seconds, in pulls of odd sizes so blocks split mid-pull.
    unsigned char out[4096];
    long remaining = 3L * 44100 * 2;
    for (unsigned long pull = 333; remaining > 0; pull = pull * 7 % 4001 + 1) {
      unsigned long bytes = pull < static_cast<unsigned long>(remaining) ? pull : static_cast<unsigned long>(remaining);
      LSoundPlayer::audioCallback(player->GetSoundPlayer(), out, bytes);
      remaining -= static_cast<long>(bytes);
    }
    signed char snapshot[kPlayBufferBytes];
    ReadBlock(player->GetBlock(), snapshot, 0, kPlayBufferBytes);
    player->GetSongPosition();
  }
  player.reset();
  return 0;
}
