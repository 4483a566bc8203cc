// SPDX-License-Identifier: MIT
// The frame clock: at most 50 frames a second, by sleeping, never spinning.
#pragma once

constexpr int kFrameMicros = 20000;

extern int tickcount;  // microseconds part of the time stamp after the last frame's sleep

// Microseconds to sleep before the next frame, from the microseconds part of
// the time now; only that part is kept, so the gap is taken modulo one second.
int FrameSleepMicros(int nowMicros, int lastMicros);

// Sleeps what is left of the frame and stamps tickcount.
void WaitForNextFrame();
