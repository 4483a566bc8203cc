// kwplay --render-dir: every module of a list rendered into one folder.
#pragma once

#include <string>

#include "console_options.h"

// Renders options.modules (files and folders, -r for subfolders, which are
// kept under the output folder) to options.output/NAME.EXT, options.jobs at
// once, replacing files of an earlier run (or keeping them, --skip-existing).
// Ends with a line on standard output: how many files were written, skipped
// and failed. 0 when none failed, -1 (one line each on standard error) when any did.
int RenderDirMain(const ConsoleOptions& options);

// A file name as the progress line shows it: bytes that are not UTF-8, and
// control characters, as \xNN, so no name can garble the terminal.
std::string PrintableName(const std::string& name);
