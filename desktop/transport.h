// SPDX-License-Identifier: MIT
// Play, pause, stop, previous, next and relative seeks, shared by the
// window's keys and buttons and the bus; those that may speak are handed
// the window's message line. Main thread.
#pragma once

#include "message_line.h"

void TransportPlay(MessageLine& line);
void TransportPlayPause(MessageLine& line);
void TransportPause();
void TransportStop();
void TransportNext(MessageLine& line, int direction);  // +1 next, -1 previous
void TransportSeekBy(double seconds);
