// SPDX-License-Identifier: MIT
// The audio device: SDL2's output in callback mode behind the engine's output
// unit interface, and the lines a program prints when a step of opening or
// closing its output fails.
// Threading: the front end's thread; only the device's pulls run on its own thread.
#pragma once

#include "kwplay/audio_output.h"

class OutputStage;

// Opens SDL's default output (SDL is loaded on first use); null with a reason
// when there is none. Each unit is its own SDL device: several may be open.
AudioOutput* FindDeviceOutput(const char** reason);

// The output stage the device outputs found from now on pass their sound
// through while it is on (kwplay/output_stage.h); null: none. While it is off
// the device gets the exact stream as before. It must outlive those outputs.
void SetDeviceStage(OutputStage* stage);

// The line that names a failed step ("OpenAComponent", ...).
const char* OutputStepText(OutputStep step);
// Prints the step's line and, on the next line, the reason, on standard output.
void PrintOutputFailure(OutputStep step, const char* reason);

// What a program says when its player starts without an audio output
// (StartResult::kNoOutput); the failed step's lines come before it.
inline constexpr char kNoDeviceText[] = "No sound device: nothing will be heard";

// What the three programs do first: the device as the output their players
// open, and its failures printed.
void UseDeviceOutput();
