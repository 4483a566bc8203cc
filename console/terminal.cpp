// Key-at-a-time terminal input that is put back on every way out, and key decoding.
#include "terminal.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Shared with the signal handlers, which only make async-signal-safe calls.
struct termios savedSettings, rawSettings;
volatile sig_atomic_t rawInUse = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previousEnding[4], previousStop, previousContinue;

constexpr char kEraseLine[] = "\r\033[K";

void Restore() {
  int saved = errno;
  tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
  ssize_t ignored = write(STDOUT_FILENO, kEraseLine, sizeof kEraseLine - 1);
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
}

}  // namespace

RawTerminal::RawTerminal() {
  if (rawInUse || tcgetattr(STDIN_FILENO, &savedSettings) != 0) return;
  rawSettings = savedSettings;
  rawSettings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  rawSettings.c_cc[VMIN] = 0;
  rawSettings.c_cc[VTIME] = 0;
  for (int i = 0; i < 4; ++i) Install(kEndingSignals[i], OnEndingSignal, &previousEnding[i]);
  Install(SIGTSTP, OnStop, &previousStop);
  Install(SIGCONT, OnContinue, &previousContinue);
  rawInUse = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &rawSettings) != 0) {
    rawInUse = 0;
    for (int i = 0; i < 4; ++i) sigaction(kEndingSignals[i], &previousEnding[i], nullptr);
    sigaction(SIGTSTP, &previousStop, nullptr);
    sigaction(SIGCONT, &previousContinue, nullptr);
    return;
  }
  active = true;
}

RawTerminal::~RawTerminal() {
  if (!active) return;
  Restore();
  rawInUse = 0;
  for (int i = 0; i < 4; ++i) sigaction(kEndingSignals[i], &previousEnding[i], nullptr);
  sigaction(SIGTSTP, &previousStop, nullptr);
  sigaction(SIGCONT, &previousContinue, nullptr);
}

Key KeyDecoder::Feed(unsigned char byte) {
  switch (state) {
    case State::kEscape:
      if (byte == '[' || byte == 'O') {
        state = State::kSequence;
        return Key::kNone;
      }
      state = State::kText;
      break;  // a lone Escape: the byte stands for itself
    case State::kSequence:
      // Parameters and intermediates until the final byte (0x40 to 0x7E).
      if (byte < 0x40 || byte > 0x7E) return Key::kNone;
      state = State::kText;
      if (byte == 'C') return Key::kNextStep;
      if (byte == 'D') return Key::kPreviousStep;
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
    default: return Key::kNone;
  }
}
