// SPDX-License-Identifier: MIT
// A small module that sounds on all four voices from its first row: a looped
// square wave, a new note every four rows. variant shifts the notes.
#pragma once

#include <cstdint>
#include <vector>

std::vector<uint8_t> ToneModule(int variant = 0);
