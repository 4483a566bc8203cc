// SPDX-License-Identifier: MIT
// Play, pause, stop, previous, next and relative seeks, shared by the
// window's keys and buttons and the bus. Main thread.
#pragma once

void TransportPlay();
void TransportPlayPause();
void TransportPause();
void TransportStop();
void TransportNext(int direction);  // +1 next, -1 previous
void TransportSeekBy(double seconds);
