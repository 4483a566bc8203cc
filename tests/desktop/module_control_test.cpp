// SPDX-License-Identifier: MIT
// Starting and stopping playback hundreds of times in a row through the
// desktop player's own functions: under the sanitizers nothing is leaked and
// nothing is touched after it is freed. Needs no display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop_player.h"
#include "kwplay/audio_output.h"
#include "kwplay/default_player.h"
#include "kwplay/player.h"
#include "kwplay/sound_player.h"
#include "module_builder.h"

TEST(DesktopModuleControl, StartAndStopHundredsOfTimes) {
  kwtest::ModuleBuilder b;
  b.Name("stress").AddStep(1, 1, 1, 1);
  std::vector<int8_t> wave(64);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<int8_t>(i * 4);
  b.SetSampled(1, {"wave", wave, 0, 32, 64});
  for (int row = 0; row < 16; ++row) b.SetCell(1, row, {static_cast<uint8_t>(13 + row), 1, 2, 1});
  std::vector<uint8_t> song = b.Build();
  std::filesystem::path path = std::filesystem::temp_directory_path() / ("kwplay-desktop-stress-" + std::to_string(getpid()) + ".kwm");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));

  // No device and no closing pause: this is about memory, not the output.
  SetAudioOutputFinder(&FindPulledOutput);
  unsigned delay = LSoundPlayer::closeDelayMicros;
  LSoundPlayer::closeDelayMicros = 0;
  for (int i = 0; i < 300; ++i) {
    unsigned char* image = LoadModule(path.c_str());
    ASSERT_NE(image, nullptr) << "round " << i;
    ASSERT_EQ(KwStartPlayModule(image), 0) << "round " << i;
    ASSERT_EQ(KwStopPlayModule(), 0);
  }
  CleanUp();
  LSoundPlayer::closeDelayMicros = delay;
  SetAudioOutputFinder(nullptr);
  EXPECT_EQ(theplayer, nullptr);
  EXPECT_EQ(memptr, nullptr);
  std::filesystem::remove(path);
}
