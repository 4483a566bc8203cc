// SPDX-License-Identifier: MIT
// The console player's command line and its modes beyond plain playing.
#pragma once

#include <string>
#include <vector>

enum class ConsoleMode { kPlay, kRender, kRenderDir, kStems, kInfo, kSaveList };
enum class OutputFormat { kByName, kWav, kFlac, kRaw };

class OutputStage;

struct ConsoleOptions {
  ConsoleMode mode = ConsoleMode::kPlay;
  std::string output;     // --render OUT ("-": standard output), --render-dir or --stems OUTDIR, --save-list FILE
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
  bool skipExisting = false;  // --render-dir --skip-existing: files already there stay
  int jobs = 0;           // -j N for --render-dir and --stems; 0 = the number of cores
  // The output stage (kwplay/output_stage.h); all at their defaults: the exact stream.
  double stereo = 100.0;  // --stereo PERCENT, 0..200
  double gain = 0.0;      // --gain DB, -60..12
  bool normalize = false; // --normalize: the song's ReplayGain 2.0 track gain
  int crossfeed = 0;      // --crossfeed [LEVEL]: a Crossfeed, 0 off
  bool floatSamples = false;  // --float: renders as 32-bit float WAV
  bool StageOn() const { return stereo != 100.0 || gain != 0.0 || normalize || crossfeed != 0; }
  int rate = 44100;  // --rate HZ, 8000..192000: renders resampled after the stage (16-bit or float)
  bool Resampled() const { return rate != 44100; }
  std::vector<std::string> modules;  // the files and folders named, in order
  std::string module;     // the last one named (the plain one-file run)
};

// Returned by ParseConsoleOptions when main should go on.
constexpr int kKeepGoing = 1000;

// Handles --help and --version itself (then 0), and reports bad arguments
// and options that do not go together in one line on standard error (exit
// status -1). Every argument that is not an option names a module or folder.
int ParseConsoleOptions(int argc, char** argv, ConsoleOptions& options);

int RenderMain(const ConsoleOptions& options);
int RenderDirMain(const ConsoleOptions& options);  // --render-dir and --stems
int InfoMain(const ConsoleOptions& options);
int SaveListMain(const ConsoleOptions& options);  // --save-list

// True when the files named make a play list rather than the plain run of one
// file: several of them, a folder, or an option that only a list has.
bool WantsPlayList(const ConsoleOptions& options);
// Plays the list; 0 when every file played, -1 when any could not.
// The device plays through `stage`, which the options have set up.
int PlayListMain(const ConsoleOptions& options, OutputStage& stage);

class Module;
// The instrument lines of the listing: "01: name" or "01: Synthetic instrument".
void PrintInstruments(Module& module);
// The line for a player started without an audio output, with the way to a file.
void PrintNoSoundDevice();

class Module;
class Player;
class OutputStage;

// What playing one song may do beyond the plain run; the view and the mutes
// carry over from song to song.
struct SongControl {
  std::string title;         // "[3/12] Song name" before the status line; empty: none
  long long stopTicks = -1;  // the song ends once it has run this many ticks; negative: never
  long long startTicks = 0;  // where it started (the clock without a sound device)
  bool list = false;         // one of a list: the end of input does not end it
  bool patternView = false;
  unsigned muteMask = 0;
  OutputStage* stage = nullptr;  // the device's output stage: the width and volume keys change it
};

// kOutputLost: the audio output went away while playing (Player::OutputLost says why).
enum class SongEnd { kQuit, kNext, kPrevious, kFinished, kOutputLost };

// Waits for Enter (or, outside a list, the end of input) while the player
// plays. With a terminal on standard input and output it shows the live
// status line below the prompt (and the pattern view above it) and takes the
// keys: Enter or q quits, space pauses, n / p and the cursor keys move a
// step, > < and Page Down / Up move in the list, f b F B seek, 1 to 4 mute a
// voice, v shows the pattern view.
// Without sound the line says so instead of showing a clock that stands still.
SongEnd WaitForQuit(Module& module, Player& player, bool sound, SongControl& control);

// Flushes and closes standard output on the way out: `status`, or -1 with a
// line on standard error when what was printed could not all be written.
int CloseStandardOutput(int status);
