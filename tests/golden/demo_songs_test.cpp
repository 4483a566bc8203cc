// SPDX-License-Identifier: MIT
// What the demo songs are for: together they play every command, every synth
// group and FX type, looped and one-shot samples and all three versions, so
// their golden renders pin the whole engine; each runs half a minute or more
// before it repeats and stays small.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "demo_song.h"
#include "kwplay/audio_output.h"
#include "kwplay/module.h"
#include "kwplay/module_version.h"
#include "kwplay/player.h"
#include "kwplay/song_length.h"
#include "pulled_stream.h"

namespace {

const char* const kDemoSongs[] = {"neon_drift.kwm", "pixel_garden.kwm", "harbor_lights.kwm"};

TEST(DemoSongs, TogetherUseEveryCommandSynthGroupFxTypeAndVersion) {
  std::set<std::string> versions;
  std::set<int> commands, fxTypes;
  bool adsr = false, lfo = false, eg = false, mod = false, looped = false, oneShot = false;
  kwtest::OutputFinderScope pulled;
  for (const char* file : kDemoSongs) {
    SCOPED_TRACE(file);
    std::vector<unsigned char> image = ReadDemoModule(file);
    versions.insert(VersionTag(ReadModuleVersion(image.data(), image.size())));
    Module module(image.data(), image.size());
    Player player(&module, true);
    ASSERT_EQ(player.Start(), StartResult::kPlaying);

    for (unsigned short step = 0; step < module.GetNumSteps(); ++step) {
      for (unsigned short voice = 0; voice < 4; ++voice) {
        unsigned short pattern = module.GetPattern(step, voice);
        for (unsigned short row = 0; row < 16; ++row) {
          // Command 0 with parameter 0 is the empty cell, not an arpeggio.
          if (module.GetFX(pattern, row) != 0 || module.GetFXByte(pattern, row) != 0)
            commands.insert(module.GetFX(pattern, row));
        }
      }
    }
    for (short n = 1; n <= 15; ++n) {
      unsigned short length = 0, repeatStart = 0, repeatLength = 0, volume = 0;
      unsigned char* data = nullptr;
      if (module.GetSampledInstrument(n, length, repeatStart, repeatLength, volume, data) && length > 0)
        (repeatLength > 2 ? looped : oneShot) = true;
    }
    // The groups and FX types as they run, including those commands 11 and 13 select.
    long long ticks = MeasureSongLength(module).ticks;
    for (long long tick = 0; tick < ticks; ++tick) {
      player.Run();
      for (int v = 0; v < 4; ++v) {
        const VoiceState& vs = player.GetVoice(v);
        if (!module.IsSynthInstrument(vs.instrument)) continue;
        adsr |= vs.adsrControl != 0;
        lfo |= vs.lfoControl != 0;
        eg |= vs.egControl != 0;
        mod |= vs.modControl != 0;
        fxTypes.insert(vs.fxType);
      }
    }
  }

  EXPECT_EQ(versions, (std::set<std::string>{"V.3", "V.2", "ZMQV"}));
  for (int command = 0; command < 16; ++command) EXPECT_TRUE(commands.count(command)) << "command " << command;
  EXPECT_TRUE(adsr && lfo && eg && mod) << "ADSR " << adsr << ", LFO " << lfo << ", EG " << eg << ", MOD " << mod;
  for (int type = 1; type <= 5; ++type) EXPECT_TRUE(fxTypes.count(type)) << "FX type " << type;
  EXPECT_TRUE(looped && oneShot) << "looped " << looped << ", one-shot " << oneShot;
}

TEST(DemoSongs, EachRunsHalfAMinuteBeforeItRepeatsAndStaysSmall) {
  for (const char* file : kDemoSongs) {
    SCOPED_TRACE(file);
    std::vector<unsigned char> image = ReadDemoModule(file);
    EXPECT_LT(image.size(), 64u * 1024u);
    Module module(image.data(), image.size());
    ASSERT_EQ(module.Init(), LoadResult::kLoaded);
    SongLength length = MeasureSongLength(module);
    EXPECT_FALSE(length.capped);
    EXPECT_GE(length.seconds, 30.0);
  }
}

}  // namespace
