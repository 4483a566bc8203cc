// Waiting for the user while the module plays: one character from standard
// input, or on a terminal the live status line and the keys.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console_options.h"
#include "kwplay/module.h"
#include "kwplay/player.h"
#include "kwplay/song_length.h"
#include "status_line.h"
#include "terminal.h"

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBackgroundPollMillis = 100;
constexpr int kOutputCheckMillis = 100;  // how soon a lost audio output is noticed

// The plain wait: one character (or the end of input), or the output lost.
const char* WaitForCharacter(Player& player) {
  for (;;) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&input, 1, kOutputCheckMillis);
    if (ready > 0 || (ready < 0 && errno != EINTR)) {
      std::getchar();
      return nullptr;
    }
    if (const char* lost = player.OutputLost()) return lost;
  }
}

volatile sig_atomic_t resized = 0;
void OnResize(int) { resized = 1; }

int TerminalWidth() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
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

void DrawStatus(Player& player, long long songTicks, bool paused, bool sound) {
  SongPosition at = player.GetSongPosition();
  StatusView view{at.ticks, songTicks, at.step, at.row, at.speed, {}, paused, !sound};
  for (int v = 0; v < 4; ++v) view.levels[v] = player.GetVoiceLevel(v);
  // One column is left free, so the line never wraps onto a new one; the
  // width is asked anew each time, so a narrowed terminal gets a shorter line.
  std::string line = "\r" + FormatStatusLine(view, TerminalWidth() - 1) + "\033[K";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

// Runs until the user quits, the terminal goes away or the output is lost.
const char* PlayOnTerminal(Module& module, Player& player, bool sound) {
  const long long songTicks = MeasureSongLength(module).ticks;
  RawTerminal terminal;
  if (!terminal.Active()) return WaitForCharacter(player);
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
  auto nextDraw = std::chrono::steady_clock::now();
  for (;;) {
    if (const char* lost = player.OutputLost()) return lost;
    // Sent to the background (Ctrl-Z, then bg): hands off the terminal until
    // it is back in the foreground, where SIGCONT has taken it again.
    if (!InForeground()) {
      poll(nullptr, 0, kBackgroundPollMillis);
      nextDraw = std::chrono::steady_clock::now();
      continue;
    }
    auto now = std::chrono::steady_clock::now();
    if (resized) {
      resized = 0;
      nextDraw = now;
    }
    if (now >= nextDraw) {
      DrawStatus(player, songTicks, paused, sound);
      nextDraw = now + kRedrawEvery;
    }
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextDraw - now).count();
    pollfd input{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&input, 1, static_cast<int>(wait) + 1);
    if (ready < 0 && errno != EINTR) return nullptr;
    if (ready <= 0) continue;
    unsigned char bytes[64];
    ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return nullptr;  // readable but empty: the terminal hung up
    bool changed = false;
    for (ssize_t i = 0; i < got; ++i) {
      switch (keys.Feed(bytes[i])) {
        case Key::kQuit: return nullptr;
        case Key::kPause:
          if (player.Pause(!paused)) paused = !paused;
          break;
        case Key::kNextStep: player.RequestStepMove(1); break;
        case Key::kPreviousStep: player.RequestStepMove(-1); break;
        case Key::kNone: continue;
      }
      changed = true;
    }
    if (changed) nextDraw = std::chrono::steady_clock::now();  // show the key's effect at once
  }
}

}  // namespace

const char* WaitForQuit(Module& module, Player& player, bool sound) {
  // Input that is not a terminal gets the plain program: it waits for one
  // character (or the end of input), as a script or a pipe expects.
  if (!isatty(STDIN_FILENO)) return WaitForCharacter(player);
  WaitForForeground();
  // So does output that is not a terminal, or a terminal that cannot redraw a line.
  if (!isatty(STDOUT_FILENO) || !TerminalCanRewriteLine()) return WaitForCharacter(player);
  return PlayOnTerminal(module, player, sound);
}
