// SPDX-License-Identifier: MIT
// Key-at-a-time terminal input that is put back on every way out, and key decoding.
#include "terminal.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace {

// Shared with the signal handlers, which only make async-signal-safe calls.
struct termios savedSettings, rawSettings;
volatile sig_atomic_t rawInUse = 0;

// Every signal whose default action ends the program.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,   SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
constexpr int kEndingCount = static_cast<int>(std::size(kEndingSignals));
struct sigaction previousEnding[kEndingCount], previousStop, previousContinue;

constexpr char kEraseLine[] = "\r\033[K";
volatile sig_atomic_t linesAbove = 0;

// Async-signal-safe: no formatting library, one write.
void Restore() {
  int saved = errno;
  tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
  ssize_t ignored = write(STDOUT_FILENO, kEraseLine, sizeof kEraseLine - 1);
  if (int lines = linesAbove; lines > 0) {
    // Up to the first of them, then erase to the screen's end.
    char text[32] = "\033[";
    int at = 2;
    char digits[12];
    int count = 0;
    for (; lines > 0 && count < 11; lines /= 10) digits[count++] = static_cast<char>('0' + lines % 10);
    while (count > 0) text[at++] = digits[--count];
    const char tail[] = "A\033[J";
    for (char c : tail)
      if (c) text[at++] = c;
    ignored = write(STDOUT_FILENO, text, static_cast<size_t>(at));
  }
  (void)ignored;
  errno = saved;
}

// Only a program in the terminal's foreground may change its settings; one
// sent on in the background would be stopped for trying.
void TakeTerminalIfForeground() {
  int saved = errno;
  if (tcgetpgrp(STDIN_FILENO) == getpgrp()) tcsetattr(STDIN_FILENO, TCSANOW, &rawSettings);
  errno = saved;
}

void OnEndingSignal(int sig) {
  if (rawInUse) Restore();
  // The signal goes on as it would have without us: it ends the program.
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnStop(int sig) {
  if (rawInUse) Restore();
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);  // stops here until SIGCONT (a group without a shell is not stopped)
  struct sigaction again {};
  again.sa_handler = OnStop;
  sigemptyset(&again.sa_mask);
  sigaction(SIGTSTP, &again, nullptr);
  if (rawInUse) TakeTerminalIfForeground();
}

void OnContinue(int) {
  if (rawInUse) TakeTerminalIfForeground();
}

void Install(int sig, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, previous);
  // A signal the program was told to ignore (nohup) stays ignored.
  if (previous->sa_handler == SIG_IGN) sigaction(sig, previous, nullptr);
}

}  // namespace

RawTerminal::RawTerminal() {
  if (rawInUse || tcgetattr(STDIN_FILENO, &savedSettings) != 0) return;
  rawSettings = savedSettings;
  rawSettings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  rawSettings.c_cc[VMIN] = 0;
  rawSettings.c_cc[VTIME] = 0;
  for (int i = 0; i < kEndingCount; ++i) Install(kEndingSignals[i], OnEndingSignal, &previousEnding[i]);
  Install(SIGTSTP, OnStop, &previousStop);
  Install(SIGCONT, OnContinue, &previousContinue);
  rawInUse = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &rawSettings) != 0) {
    rawInUse = 0;
    for (int i = 0; i < kEndingCount; ++i) sigaction(kEndingSignals[i], &previousEnding[i], nullptr);
    sigaction(SIGTSTP, &previousStop, nullptr);
    sigaction(SIGCONT, &previousContinue, nullptr);
    return;
  }
  active = true;
}

void RawTerminal::SetLinesAbove(int lines) { linesAbove = lines; }

RawTerminal::~RawTerminal() {
  if (!active) return;
  Restore();
  linesAbove = 0;
  rawInUse = 0;
  for (int i = 0; i < kEndingCount; ++i) sigaction(kEndingSignals[i], &previousEnding[i], nullptr);
  sigaction(SIGTSTP, &previousStop, nullptr);
  sigaction(SIGCONT, &previousContinue, nullptr);
}

Key KeyDecoder::Feed(unsigned char byte) {
  switch (state) {
    case State::kEscape:
      if (byte == '[' || byte == 'O') {
        state = State::kSequence;
        parameter = 0;
        firstDone = false;
        return Key::kNone;
      }
      state = State::kText;
      break;  // a lone Escape: the byte stands for itself
    case State::kSequence:
      // Parameters and intermediates until the final byte (0x40 to 0x7E).
      if (byte < 0x40 || byte > 0x7E) {
        if (byte >= '0' && byte <= '9' && !firstDone) parameter = parameter * 10 + (byte - '0');
        else firstDone = true;
        if (parameter > 1000) parameter = 1000;
        return Key::kNone;
      }
      state = State::kText;
      if (byte == 'C') return Key::kNextStep;
      if (byte == 'D') return Key::kPreviousStep;
      if (byte == '~' && parameter == 6) return Key::kNextFile;
      if (byte == '~' && parameter == 5) return Key::kPreviousFile;
      return Key::kNone;
    case State::kText:
      break;
  }
  switch (byte) {
    case 0x1B: state = State::kEscape; return Key::kNone;
    case '\n': case '\r': case 'q': case 'Q': return Key::kQuit;
    case ' ': return Key::kPause;
    case 'n': case 'N': return Key::kNextStep;
    case 'p': case 'P': return Key::kPreviousStep;
    case '>': return Key::kNextFile;
    case '<': return Key::kPreviousFile;
    case 'f': return Key::kForward;
    case 'b': return Key::kBack;
    case 'F': return Key::kForwardLong;
    case 'B': return Key::kBackLong;
    case '1': return Key::kVoice1;
    case '2': return Key::kVoice2;
    case '3': return Key::kVoice3;
    case '4': return Key::kVoice4;
    case 'v': case 'V': return Key::kPatternView;
    case '[': return Key::kNarrower;
    case ']': return Key::kWider;
    case '-': return Key::kQuieter;
    case '+': case '=': return Key::kLouder;
    default: return Key::kNone;
  }
}
