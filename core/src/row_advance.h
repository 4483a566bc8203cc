// SPDX-License-Identifier: MIT
// The move past a row that the player and the song-length scan share, so the
// measured length follows the player's own order of rows.
#pragma once

// After a row is read: the next row, or past the pattern's sixteenth the next
// step (a pending jump's first). The song never ends: past its last step it
// starts again.
inline void AdvanceRow(int& step, int& row, int& jumpStep, int steps) {
  if (++row != 16) return;
  row = 0;
  if (jumpStep != -1) {
    step = jumpStep;
    jumpStep = -1;
  } else {
    ++step;
  }
  if (step >= steps) step = 0;
}
