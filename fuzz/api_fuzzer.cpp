// SPDX-License-Identifier: MIT
// Drives the public C API with a call sequence taken from the input over the
// input itself as a module: renders in all formats, seeks of every kind,
// passes, mutes, levels and details, with wild arguments among them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kwplay/kwplay.h"

namespace {

constexpr size_t kScriptBytes = 32;  // the input's last bytes, two per call

void Call(kwplay_song* song, uint8_t op, uint8_t arg, std::vector<int16_t>& buffer) {
  const int64_t frames = int64_t{arg} * 37;
  int step, row, speed;
  kwplay_instrument instrument{};
  instrument.size = sizeof instrument;
  switch (op % 12) {
    case 0: kwplay_render_s8(song, reinterpret_cast<int8_t*>(buffer.data()), frames); break;
    case 1: kwplay_render_s16(song, buffer.data(), frames); break;
    case 2: kwplay_render_f32(song, reinterpret_cast<float*>(buffer.data()), frames / 2); break;
    case 3: kwplay_seek_frame(song, int64_t{arg} * 500 - 1000); break;
    case 4: kwplay_seek_seconds(song, arg / 80.0 - 0.2); break;
    case 5: kwplay_seek_tick(song, int64_t{arg} - 3); break;
    case 6: kwplay_set_passes(song, arg % 5 - 1); break;
    case 7: kwplay_set_mute_mask(song, arg % 20u); break;
    case 8:
      kwplay_get_voice_level(song, arg % 6 - 1);
      kwplay_get_sequencer(song, &step, &row, &speed);
      kwplay_get_position_frames(song);
      break;
    case 9: kwplay_get_instrument(song, arg % 18 - 1, arg & 1 ? &instrument : nullptr); break;
    case 10: kwplay_render_s8(song, nullptr, frames); break;
    default: kwplay_render_s16(song, buffer.data(), -int64_t{arg}); break;
  }
  kwplay_last_error_message(song);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int error = KWPLAY_OK;
  kwplay_song* song = kwplay_open_memory(data, size, &error);
  kwplay_error_message(error);
  if (!song) return 0;
  kwplay_get_name(song);
  kwplay_get_format(song);
  kwplay_get_length_seconds(song);
  // Large enough for the biggest render a call asks for (255 * 37 frames, 16-bit).
  std::vector<int16_t> buffer(2 * 255 * 37);
  const size_t script = size < 2 * kScriptBytes ? 0 : kScriptBytes;
  for (size_t i = size - script; i + 1 < size; i += 2) Call(song, data[i], data[i + 1], buffer);
  kwplay_close(song);
  return 0;
}
