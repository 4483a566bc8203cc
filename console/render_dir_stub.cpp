// Stands in for --render-dir until it is built.
#include "console_options.h"

int RenderDirMain(const ConsoleOptions&) { return -1; }
