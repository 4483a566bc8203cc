// SPDX-License-Identifier: MIT
// Watching the audio output while a module plays: a device that went away
// stops the module, is told once on stderr, and its line stays on screen
// until a module plays again. Threading: GLUT thread only.
#pragma once

#include <string>

// Once a frame. The output's own thread is never asked; the player tells.
void WatchOutput();

// The line the scene draws in red ("AUDIO OUTPUT LOST, ..."), in the font's
// upper case; empty when there is nothing to say.
const std::string& OutputLostLine();
