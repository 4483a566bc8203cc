// Waiting for the user while the module plays.
#include <cstdio>

#include "console_options.h"

void WaitForQuit(const ConsoleOptions&) { std::getchar(); }
