// SPDX-License-Identifier: MIT
// Writes seed modules: small valid songs of all three versions and the two
// benchmark songs.
#include <cstdio>
#include <fstream>
#include <string>

#include "bench_songs.h"
#include "module_builder.h"

using namespace kwtest;

namespace {

// Replaces a file of the same name. The temporary stream closes at the end of the statement, so
// the bytes are on their way to the file before the next seed is built. The folder has to exist
// already, as a stream does not create it.
void Write(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
}

// The versions share steps, samples and cells; only the tables and synths depend on the version.
ModuleBuilder Song(Version version) {
  ModuleBuilder b(version);
  b.Name("seed");
  Step s;
  s.pattern = {1, 2, 1, 2};
  // 244 is -12 as a signed byte, the counterpart of the 12 before it.
  s.transpose = {0, 12, 0, 244};
  s.soundTranspose = {0, 1, 0, 0};
  b.AddStep(s).AddStep(2, 1, 2, 1);
  std::vector<int8_t> saw(64), noise(200);
  // Runs from -128 to 63 * 4 - 128 = 124, so the cast loses nothing.
  for (size_t i = 0; i < saw.size(); ++i) saw[i] = static_cast<int8_t>(i * 4 - 128);
  // A fixed formula, so each run writes the same seeds: 11, 84, then 157, which the cast turns
  // into -99.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<int8_t>((i * 73 + 11) % 256);
  b.SetSampled(1, {"saw", saw, 0, 32, 64});
  b.SetSampled(3, {"noise", noise, 0, 0, 40});
  if (version != Version::kZmqv) {
    b.AddTable(SquareTable()).AddTable(RampTable(-128, 4)).AddTable(ConstantTable(90));
    Synth lead;
    lead.waveTable = 0;
    lead.waveWords = 16;
    lead.adsrControl = 2; lead.adsrTable = 1; lead.adsrLength = 8; lead.adsrSpeed = 2;
    lead.lfoControl = 2; lead.lfoTable = 1; lead.lfoDepth = 4; lead.lfoLength = 16; lead.lfoSpeed = 1;
    lead.egControl = 1; lead.egTable = 2; lead.egLength = 4; lead.egSpeed = 3;
    lead.fxType = 1; lead.fxSpeed = 2;
    lead.modControl = 2; lead.modTable = 1; lead.modLength = 64; lead.modSpeed = 1;
    b.SetSynth(2, lead);
    // The second synth differs from the first in these two fields alone.
    lead.fxType = 4; lead.waveTable = 1;
    b.SetSynth(4, lead);
  }
  const uint8_t notes[] = {13, 17, 20, 25};
  for (int row = 0; row < 16; ++row) {
    // Odd rows hold 0; rows 0, 2, 4 and 6 take 13, 17, 20 and 25, and row 8 starts over.
    b.SetCell(1, row, {static_cast<uint8_t>(row % 2 ? 0 : notes[row / 2 % 4]), 1, static_cast<uint8_t>(row % 16),
                       static_cast<uint8_t>(row == 7 ? 1 : 0x37)});
    // The third value starts at 5 and wraps to 0 at row 11.
    b.SetCell(2, row, {static_cast<uint8_t>(notes[row % 4] + 12), 2, static_cast<uint8_t>((row + 5) % 16), 0x23});
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  Write(argv[1], "seed-v3.kwm", Song(Version::kV3).Build());
  Write(argv[1], "seed-v2.kwm", Song(Version::kV2).Build());
  Write(argv[1], "seed-zmqv.kwm", Song(Version::kZmqv).Build());
  Write(argv[1], "bench-sampled.kwm", SampledBenchSong());
  Write(argv[1], "bench-synth.kwm", SynthBenchSong());
  return 0;
}
