// SPDX-License-Identifier: MIT
// The engine target: about 200 ticks of an accepted module through two song
// renderers, with a mute mask, a step move and seeks steered by the last
// bytes of the image (the loader never reads past the last sample, so they
// are free to steer with). Every seek must land on the stream a fresh render
// of the same song gives, byte for byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kwplay/song_stream.h"
#include "kwplay/sound_player.h"

namespace {

constexpr long long kReferenceTicks = 60;  // the fresh render every seek is checked against
constexpr long long kSpanFrames = 8 * kBlockFrames;

void Require(bool ok, const char* what, long long frame) {
  if (ok) return;
  std::fprintf(stderr, "engine_fuzzer: %s (frame %lld)\n", what, frame);
  std::abort();
}

// Renders `frames` frames in pulls of odd sizes, so blocks end inside pulls.
void Pull(SongRenderer& renderer, signed char* out, long long frames, unsigned& pull) {
  while (frames > 0) {
    pull = pull * 7 % 1999 + 1;
    long long run = std::min<long long>(frames, pull);
    renderer.Render(out, run);
    out += 2 * run;
    frames -= run;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<unsigned char> image(data, data + size);
  SongRenderer renderer(image.data(), image.size());
  if (renderer.Start() != StartResult::kPlaying) return 0;
  // Start accepted it, so the image has its 512-byte head and more.
  auto control = [&](size_t i) { return data[size - 1 - i]; };
  const unsigned mute = control(0) & 15u;
  const int stepMove = static_cast<signed char>(control(1)) % 5;
  const long long firstSeek = (control(2) << 8 | control(3)) % (kReferenceTicks * kBlockFrames - kSpanFrames);
  const long long secondSeek = (control(4) << 8 | control(5)) % (kReferenceTicks * kBlockFrames - kSpanFrames);
  unsigned pull = control(6) + 1u;

  std::vector<unsigned char> referenceImage(data, data + size);
  SongRenderer reference(referenceImage.data(), referenceImage.size());
  Require(reference.Start() == StartResult::kPlaying, "a second renderer refused the same module", 0);
  reference.GetPlayer().SetMuteMask(mute);
  std::vector<signed char> expected(2 * kReferenceTicks * kBlockFrames);
  reference.Render(expected.data(), kReferenceTicks * kBlockFrames);

  // Play on, mute, move a step away from the uninterrupted play, then seek back onto it.
  std::vector<signed char> got(2 * 25 * kBlockFrames);
  Pull(renderer, got.data(), 25 * kBlockFrames, pull);
  renderer.GetPlayer().SetMuteMask(mute);
  renderer.GetPlayer().RequestStepMove(stepMove);
  Pull(renderer, got.data(), 25 * kBlockFrames, pull);
  for (long long target : {firstSeek, secondSeek}) {
    renderer.Seek(target);
    Require(renderer.GetFrame() == target, "a seek landed elsewhere", target);
    Pull(renderer, got.data(), kSpanFrames, pull);
    Require(std::memcmp(got.data(), expected.data() + 2 * target, 2 * kSpanFrames) == 0,
            "the stream after a seek differs from a fresh render", target);
    Require(renderer.GetFrame() == target + kSpanFrames, "the frame count drifted", target);
  }
  return 0;
}
