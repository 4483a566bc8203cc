// SPDX-License-Identifier: MIT
// kwplay --render-dir: every module of a list rendered into one folder.
#pragma once

#include <string>

#include "console_options.h"

// Renders options.modules (files and folders, -r for subfolders, which are
// kept under the output folder) to options.output/NAME.EXT, options.jobs at
// once, replacing files of an earlier run (or keeping them, --skip-existing).
// Ends with a line on standard output: how many files were written, skipped
// and failed. 0 when none failed, -1 (one line each on standard error) when any did.
// --stems (options.mode kStems): the same, four files for each module, one
// for each voice (NAME.voice1.EXT to NAME.voice4.EXT).
int RenderDirMain(const ConsoleOptions& options);
