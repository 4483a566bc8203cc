// The console player's command line and its modes beyond plain playing.
#pragma once

#include <string>
#include <vector>

enum class ConsoleMode { kPlay, kRender, kRenderDir, kInfo };
enum class OutputFormat { kByName, kWav, kFlac, kRaw };

struct ConsoleOptions {
  ConsoleMode mode = ConsoleMode::kPlay;
  std::string output;     // --render OUT ("-": standard output) or --render-dir OUTDIR
  OutputFormat format = OutputFormat::kByName;  // --format wav|flac|raw
  double seconds = -1.0;  // --seconds S; negative: not given
  double start = 0.0;     // --start TIME, seconds from the song's start
  double end = -1.0;      // --end TIME; negative: not given
  int loops = -1;         // --loops N; 0 = forever; negative: not given (one pass in lists)
  unsigned muteMask = 0;  // --mute 1,3 / --solo 2: bit v mutes voice v (0..3)
  bool recursive = false; // -r: folders' subfolders too
  bool shuffle = false;
  bool repeat = false;    // start the list again after its last song
  bool pattern = false;   // --pattern: the pattern view from the start (terminal only)
  bool json = false;      // --info --json
  int jobs = 0;           // -j N for --render-dir; 0 = the number of cores
  std::vector<std::string> modules;  // the files and folders named, in order
  std::string module;     // the last one named (the plain one-file run)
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
// Without sound the line says so instead of showing a clock that stands still.
void WaitForQuit(Module& module, Player& player, bool sound);

// Flushes and closes standard output on the way out: `status`, or -1 with a
// line on standard error when what was printed could not all be written.
int CloseStandardOutput(int status);
