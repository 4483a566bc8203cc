// SPDX-License-Identifier: MIT
// The folder of modules the console benchmarks work on: the demo songs and
// the two benchmark songs in turn, as many files as asked for.
#pragma once

#include <filesystem>

// Writes `count` modules into `folder` (made if missing) as song-0000.kwm,
// song-0001.kwm, ... and returns how many different songs they take turns of.
int WriteSongFolder(const std::filesystem::path& folder, int count);
