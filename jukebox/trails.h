// SPDX-License-Identifier: MIT
// The sixteen waveform trails: snapshots of the play buffer that recede and
// fade, the oldest coming back to the front each frame. Threading: GLUT thread;
// the play buffer is read through ReadPlayBuffer while the audio thread writes it.
#pragma once

constexpr int kTrails = 16;
constexpr int kTrailSamples = 256;

struct DispLine {
  float depth;       // behind the front plane; 0 when refilled, +0.3 a frame
  float brightness;  // 1 when refilled, -0.0625 a frame (goes below 0)
  signed char samples[kTrailSamples];  // 0..127 left, 128..255 right, of frames 0..127
};

extern DispLine disp[kTrails];

// Every trail far back, black and at the bottom (-128), so they come alive one a frame.
void InitDisp();

// Moves every trail back, then refills the first one past the back (one a frame).
void StepDisps();
