// SPDX-License-Identifier: MIT
// Waiting for the user while the module plays: one character from standard
// input, or on a terminal the live status line and the keys.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "console_options.h"
#include "kwplay/default_player.h"
#include "kwplay/module.h"
#include "kwplay/output_stage.h"
#include "kwplay/player.h"
#include "kwplay/song_length.h"
#include "kwplay/song_stream.h"
#include "pattern_view.h"
#include "status_line.h"
#include "terminal.h"

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kOutputCheckMillis = 100;  // how soon a lost audio output is noticed
constexpr int kBackgroundPollMillis = 100;
constexpr int kListPollMillis = 20;

volatile sig_atomic_t resized = 0;
void OnResize(int) { resized = 1; }

winsize TerminalSize() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) size = {};
  if (size.ws_col == 0) size.ws_col = 80;
  if (size.ws_row == 0) size.ws_row = 24;
  return size;
}

// The status line rewrites its row with a carriage return and an erase to
// the line's end; a terminal that cannot do that (TERM unset or "dumb") gets
// the plain program.
bool TerminalCanRewriteLine() {
  const char* term = std::getenv("TERM");
  return term && *term && std::strcmp(term, "dumb") != 0;
}

// A program of a background job must not touch its terminal: reading it or
// changing its settings would stop it. The answer is "in the foreground" also
// when the terminal is not ours to ask about (or has hung up): then nothing
// stops the program, and a read sees the end.
bool InForeground() {
  pid_t group = tcgetpgrp(STDIN_FILENO);
  return group == -1 || group == getpgrp();
}

// Plays on in the background until the shell brings the job to the
// foreground; a signal that ends the program ends it here as anywhere.
void WaitForForeground() {
  while (!InForeground()) poll(nullptr, 0, kBackgroundPollMillis);
}

// Ticks the song has run; without a sound device nothing runs them, so the
// clock since its start stands in (for the end of a song in a list).
class SongClock {
 public:
  SongClock(Player& player, bool sound, long long startTicks)
      : player(player), sound(sound), startTicks(startTicks), began(std::chrono::steady_clock::now()) {}
  long long Ticks() const {
    if (sound) return player.GetSongPosition().ticks;
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    return startTicks + spent.count() / 20;
  }
  bool Ended(const SongControl& control) const { return control.stopTicks >= 0 && Ticks() >= control.stopTicks; }

 private:
  Player& player;
  bool sound;
  long long startTicks;
  std::chrono::steady_clock::time_point began;
};

// Draws the pattern view (when shown) and the status line below it; `shown`
// is how many view lines stand above the status line, before and after. Both
// show the row being heard.
void Draw(Module& module, Player& player, long long songTicks, bool paused, bool sound, const SongControl& control,
          int& shown) {
  SongPosition at = player.GetSongPosition();
  StatusView view{at.ticks, songTicks, at.heardStep, at.heardRow, at.speed, {}, paused, !sound};
  for (int v = 0; v < 4; ++v) view.levels[v] = player.GetVoiceLevel(v);
  view.muted = control.muteMask;
  if (control.stage) {
    view.width = control.stage->GetWidth();
    view.gain = control.stage->GetGain();
    view.normalize = control.stage->GetNormalize();
    view.crossfeed = control.stage->GetCrossfeed() != Crossfeed::kOff;
  }
  const winsize size = TerminalSize();
  // One column is left free, so no line wraps onto a new one; the size is
  // asked anew each time, so a smaller terminal gets shorter lines.
  const int width = size.ws_col - 1;
  std::string text = "\r";
  if (shown > 0) text += "\033[" + std::to_string(shown) + "A\033[J";
  shown = 0;
  if (control.patternView) {
    // The status line and a line for the prompt stay visible: a header and nine rows.
    std::vector<std::string> lines =
        FormatPatternView(module, at.heardStep, at.heardRow, width, std::min(size.ws_row - 2, 10));
    for (const std::string& line : lines) text += line + "\033[K\n";
    shown = static_cast<int>(lines.size());
  }
  RawTerminal::SetLinesAbove(shown);
  std::string status = FormatStatusLine(view, width);
  if (!control.title.empty()) status = FitToWidth(control.title + "  " + status, width);
  text += status + "\033[K";
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// Moves the playing song by `seconds` from where its clock stands, exactly; a
// move before the start goes to the start.
void Seek(Player& player, double seconds, bool paused) {
  long long target = player.GetSongPosition().ticks + std::llround(seconds * 50.0);
  if (target < 0) target = 0;
  SeekPlaybackToTick(target);
  if (paused) player.Pause(true);  // the move resumes the output it held
}

// Moves `delta` steps from the one heard, to where an uninterrupted pass first
// starts that step: the clock then reads that time, and seeks count from it.
// A step such a pass never reaches is moved to in place, as the engine moves
// (the clock goes on from where it stood).
void MoveStep(Player& player, const std::vector<long long>& stepStarts, int delta, bool paused) {
  const int steps = static_cast<int>(stepStarts.size());
  if (steps == 0) return;
  const int target = ((player.GetSongPosition().heardStep + delta) % steps + steps) % steps;
  const long long start = stepStarts[static_cast<size_t>(target)];
  if (start < 0 || !SeekPlaybackToTick(start)) {
    player.RequestStepMove(delta);
    return;
  }
  if (paused) player.Pause(true);
}

// The plain wait: one character (or the end of input), or the output lost.
SongEnd WaitForCharacter(Player& player) {
  for (;;) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&input, 1, kOutputCheckMillis);
    if (ready > 0 || (ready < 0 && errno != EINTR)) {
      std::getchar();
      return SongEnd::kQuit;
    }
    if (player.OutputLost()) return SongEnd::kOutputLost;
  }
}

// Runs until the user quits or moves in the list, the song ends, the terminal
// goes away or the output is lost.
SongEnd PlayOnTerminal(Module& module, Player& player, bool sound, SongControl& control) {
  const long long songTicks = MeasureSongLength(module).ticks;
  const std::vector<long long> stepStarts = MeasureStepStarts(module);
  const SongClock clock(player, sound, control.startTicks);
  RawTerminal terminal;
  if (!terminal.Active()) {
    return WaitForCharacter(player);
  }
  struct sigaction resize {}, previousResize {};
  resize.sa_handler = OnResize;
  sigemptyset(&resize.sa_mask);
  sigaction(SIGWINCH, &resize, &previousResize);  // no SA_RESTART: the wait below wakes at once
  struct RestoreResize {
    struct sigaction& previous;
    ~RestoreResize() { sigaction(SIGWINCH, &previous, nullptr); }
  } restoreResize{previousResize};

  std::fputs("\n", stdout);  // the status line stands below the prompt
  KeyDecoder keys;
  bool paused = false;
  int shown = 0;
  auto nextDraw = std::chrono::steady_clock::now();
  for (;;) {
    // Sent to the background (Ctrl-Z, then bg): hands off the terminal until
    // it is back in the foreground, where SIGCONT has taken it again.
    if (!InForeground()) {
      poll(nullptr, 0, kBackgroundPollMillis);
      nextDraw = std::chrono::steady_clock::now();
      continue;
    }
    if (player.OutputLost()) return SongEnd::kOutputLost;
    if (!paused && clock.Ended(control)) return SongEnd::kFinished;
    auto now = std::chrono::steady_clock::now();
    if (resized) {
      resized = 0;
      nextDraw = now;
    }
    if (now >= nextDraw) {
      Draw(module, player, songTicks, paused, sound, control, shown);
      nextDraw = now + kRedrawEvery;
    }
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextDraw - now).count();
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&input, 1, static_cast<int>(wait) + 1);
    if (ready < 0 && errno != EINTR) return SongEnd::kQuit;
    if (ready <= 0) continue;
    unsigned char bytes[64];
    ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return SongEnd::kQuit;  // readable but empty: the terminal hung up
    bool changed = false;
    for (ssize_t i = 0; i < got; ++i) {
      Key key = keys.Feed(bytes[i]);
      switch (key) {
        case Key::kQuit: return SongEnd::kQuit;
        case Key::kNextFile: return SongEnd::kNext;
        case Key::kPreviousFile: return SongEnd::kPrevious;
        case Key::kPause:
          if (player.Pause(!paused)) paused = !paused;
          break;
        case Key::kNextStep: MoveStep(player, stepStarts, 1, paused); break;
        case Key::kPreviousStep: MoveStep(player, stepStarts, -1, paused); break;
        case Key::kForward: if (sound) Seek(player, 10, paused); break;
        case Key::kBack: if (sound) Seek(player, -10, paused); break;
        case Key::kForwardLong: if (sound) Seek(player, 60, paused); break;
        case Key::kBackLong: if (sound) Seek(player, -60, paused); break;
        case Key::kVoice1: case Key::kVoice2: case Key::kVoice3: case Key::kVoice4:
          control.muteMask ^= 1u << (static_cast<int>(key) - static_cast<int>(Key::kVoice1));
          player.SetMuteMask(control.muteMask);
          break;
        case Key::kPatternView: control.patternView = !control.patternView; break;
        case Key::kNarrower: case Key::kWider:
          if (control.stage) control.stage->SetWidth(control.stage->GetWidth() + (key == Key::kWider ? 10 : -10));
          break;
        case Key::kQuieter: case Key::kLouder:
          if (control.stage) control.stage->SetGain(control.stage->GetGain() + (key == Key::kLouder ? 1 : -1));
          break;
        case Key::kNone: continue;
      }
      changed = true;
    }
    if (changed) nextDraw = std::chrono::steady_clock::now();  // show the key's effect at once
  }
}

// A list without a terminal: Enter or q on standard input ends it; the end of
// input does not, so a list plays through from a script.
SongEnd PlayOffTerminal(Player& player, bool sound, const SongControl& control) {
  static bool inputEnded = false;
  const SongClock clock(player, sound, control.startTicks);
  while (!clock.Ended(control)) {
    if (player.OutputLost()) return SongEnd::kOutputLost;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = inputEnded ? poll(nullptr, 0, kListPollMillis) : poll(&input, 1, kListPollMillis);
    if (ready <= 0) continue;
    char byte = 0;
    ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      inputEnded = true;
      continue;
    }
    if (byte == '\n' || byte == 'q') return SongEnd::kQuit;
  }
  return SongEnd::kFinished;
}

}  // namespace

SongEnd WaitForQuit(Module& module, Player& player, bool sound, SongControl& control) {
  player.SetMuteMask(control.muteMask);
  // Input that is not a terminal gets the plain program: it waits for one
  // character (or the end of input), as a script or a pipe expects.
  if (!isatty(STDIN_FILENO)) {
    if (control.list) return PlayOffTerminal(player, sound, control);
    return WaitForCharacter(player);
  }
  WaitForForeground();
  // So does output that is not a terminal, or a terminal that cannot redraw a line.
  if (!isatty(STDOUT_FILENO) || !TerminalCanRewriteLine()) {
    if (control.list) return PlayOffTerminal(player, sound, control);
    return WaitForCharacter(player);
  }
  return PlayOnTerminal(module, player, sound, control);
}
