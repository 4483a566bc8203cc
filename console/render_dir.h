// kwplay --render-dir: every module of a list rendered into one folder.
#pragma once

#include "console_options.h"

// Renders options.modules (files and folders, -r for subfolders) to
// options.output/NAME.EXT, options.jobs at once. 0 when every file was
// rendered, -1 (one line each on standard error) when any failed.
int RenderDirMain(const ConsoleOptions& options);
