// The console player's command line and its modes beyond plain playing.
#pragma once

#include <string>

enum class ConsoleMode { kPlay, kRender, kInfo };

struct ConsoleOptions {
  ConsoleMode mode = ConsoleMode::kPlay;
  std::string output;     // --render OUT
  double seconds = -1.0;  // --seconds S; negative: one pass through the song
  std::string module;     // the last argument
};

// Returned by ParseConsoleOptions when main should go on.
constexpr int kKeepGoing = 1000;

// Handles --help and --version itself (then 0), and reports bad arguments
// (exit status -1); plain invocations always go on: earlier arguments are ignored.
int ParseConsoleOptions(int argc, char** argv, ConsoleOptions& options);

int RenderMain(const ConsoleOptions& options);
int InfoMain(const ConsoleOptions& options);

class Module;
class Player;

// Waits for Enter (or the end of input) while the player plays. With a
// terminal on standard input and output it shows the live status line below
// the prompt and takes the keys: Enter or q quits, space pauses, n / p and the
// cursor keys move a step.
// Returns the reason when the audio output went away meanwhile (null when the
// user quit); the caller then says so and stops.
// Without sound the line says so instead of showing a clock that stands still.
const char* WaitForQuit(Module& module, Player& player, bool sound);

// Flushes and closes standard output on the way out: `status`, or -1 with a
// line on standard error when what was printed could not all be written.
int CloseStandardOutput(int status);
