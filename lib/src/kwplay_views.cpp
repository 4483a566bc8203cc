// SPDX-License-Identifier: MIT
// What views draw: the pattern rows as heard and each voice's own stream.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "kwplay/pattern_rows.h"
#include "song_handle.h"

namespace {
// Takes a reference, so callers must test for null first. The cast is only to reach GetModule;
// nothing is written.
bool HasStep(const kwplay_song& song, int step) {
  return step >= 0 && step < const_cast<kwplay_song&>(song).renderer.GetModule().GetNumSteps();
}
}  // namespace

extern "C" {

// The pattern calls read the module alone, which nothing changes once open:
// any thread, and the last error stays the owning thread's.
int kwplay_get_pattern_text(const kwplay_song* song, int step, int row, char* text, size_t size) {
  // Null text with size 0 is allowed and asks for the length alone. Row -1 is accepted here,
  // unlike in kwplay_get_pattern_row.
  if (!song || (!text && size > 0) || !HasStep(*song, step) || row < -1 || row >= KWPLAY_PATTERN_ROWS)
    return KWPLAY_ERROR_ARGUMENT;
  const std::string line = FormatPatternRow(const_cast<kwplay_song*>(song)->renderer.GetModule(), step, row);
  // Size 0 must skip this, as size - 1 would wrap round to a huge count.
  if (size > 0) {
    const size_t n = std::min(line.size(), size - 1);
    std::memcpy(text, line.data(), n);
    text[n] = '\0';
  }
  // The full length, even when the text was cut: a 40-character line in 16 bytes leaves 15 and the
  // terminator, and returns 40, so 41 bytes would hold it.
  return static_cast<int>(line.size());
}

int kwplay_get_pattern_row(const kwplay_song* song, int step, int row, kwplay_pattern_cell* cells) {
  // Only the first cell's size is read, and it counts for the whole array. It must at least cover
  // the size field itself.
  if (!song || !cells || cells[0].size < sizeof cells[0].size || !HasStep(*song, step) || row < 0 ||
      row >= KWPLAY_PATTERN_ROWS)
    return KWPLAY_ERROR_ARGUMENT;
  PatternCell read[kVoices];
  if (!ReadPatternRow(const_cast<kwplay_song*>(song)->renderer.GetModule(), step, row, read))
    return KWPLAY_ERROR_ARGUMENT;
  // The caller's struct may be shorter or longer than this build's, so cells are found by byte
  // offset, not by index.
  const size_t stride = cells[0].size;
  for (int v = 0; v < kVoices; ++v) {
    kwplay_pattern_cell cell{};
    cell.note = read[v].note;
    cell.instrument = read[v].instrument;
    cell.command = read[v].command;
    cell.value = read[v].param;
    // string::copy adds no terminator; the last byte stays zero from the cell's initialisation.
    NoteName(read[v].note).copy(cell.note_name, sizeof cell.note_name - 1);
    // Whole fields only, up to the caller's size; its size field stays its own.
    static constexpr size_t kEnds[] = {
        offsetof(kwplay_pattern_cell, note) + sizeof cell.note,
        offsetof(kwplay_pattern_cell, instrument) + sizeof cell.instrument,
        offsetof(kwplay_pattern_cell, command) + sizeof cell.command,
        offsetof(kwplay_pattern_cell, value) + sizeof cell.value,
        offsetof(kwplay_pattern_cell, note_name) + sizeof cell.note_name};
    size_t fill = sizeof cell.size;
    // Needs kEnds in ascending order. A stride one byte short of the end of `value` stops after
    // `command`, and the caller's `value` is left untouched.
    for (size_t end : kEnds)
      if (end <= stride) fill = end;
    unsigned char* at = reinterpret_cast<unsigned char*>(cells) + v * stride;
    std::memcpy(at + sizeof cell.size, reinterpret_cast<const unsigned char*>(&cell) + sizeof cell.size,
                fill - sizeof cell.size);
  }
  return KWPLAY_OK;
}

int kwplay_set_voice_scopes(kwplay_song* song, int on) {
  if (!song) return KWPLAY_ERROR_ARGUMENT;
  if (on != 0 && on != 1) return song->Fail(KWPLAY_ERROR_ARGUMENT);
  if (!song->renderer.GetPlayer().SetVoiceScopes(on == 1)) return song->Fail(KWPLAY_ERROR_MEMORY);
  return song->Succeed();
}

int64_t kwplay_get_voice_samples(kwplay_song* song, int voice, int8_t* out, int64_t frames) {
  if (!song) return KWPLAY_ERROR_ARGUMENT;
  if (!out || voice < 0 || voice > 3 || frames < 0 || frames > KWPLAY_MAX_SCOPE_FRAMES)
    return song->Fail(KWPLAY_ERROR_ARGUMENT);
  // Recorded before the read, whose own result is returned as it comes and does not change the
  // last error.
  song->Succeed();
  return song->renderer.ReadVoiceScope(voice, reinterpret_cast<signed char*>(out), frames);
}

}  // extern "C"
