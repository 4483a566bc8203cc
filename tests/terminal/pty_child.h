// SPDX-License-Identifier: MIT
// Runs a program on a pseudo-terminal of its own, as a user's terminal runs
// it, so tests can type keys, watch what it draws and check how it leaves the
// terminal. Either standard stream can be a pipe instead.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <vector>

namespace kwtest {

struct PtyOptions {
  bool inputFromPipe = false;  // standard input is a pipe, not the terminal
  bool outputToPipe = false;   // standard output is a pipe, not the terminal
};

class PtyChild {
 public:
  // args[0] is the program's path; env entries ("NAME=value") are added to the
  // environment (a bare "NAME" removes it); TERM is "xterm" unless an entry
  // says otherwise. The terminal is 100 columns wide and passes the program's
  // bytes through unchanged (no newline translation), so tests see exactly
  // what it wrote.
  PtyChild(const std::vector<std::string>& args, const std::vector<std::string>& env, PtyOptions options = {});
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;
  ~PtyChild();  // kills the child if it still runs

  // Keys typed on the terminal (or written to the input pipe).
  void Type(const std::string& bytes);
  void CloseInputPipe();
  void Signal(int sig);
  // Changes the terminal's size, as a user's window would (SIGWINCH follows).
  void Resize(int columns, int rows);
  // Closes the terminal's master side: the terminal hangs up.
  void HangUp();

  // Collects output until `done` holds for what the program wrote so far to
  // its standard output; false when it did not in time.
  bool WaitUntil(const std::function<bool(const std::string&)>& done, double timeoutSeconds);
  // Collects output until the program ends; false when it did not in time
  // (then it is killed).
  bool WaitForExit(double timeoutSeconds);

  // Standard output: the terminal's bytes (standard error and the echo
  // included), or the pipe's.
  const std::string& Output() const { return outputToPipe ? pipeOutput : terminalOutput; }
  int RawStatus() const { return status; }  // as waitpid reports it
  // The terminal's settings as they are now (the master side sees the slave's).
  termios Settings() const;

 private:
  void Collect(int timeoutMillis);

  pid_t pid = -1;
  int master = -1, inPipe = -1, outPipe = -1;
  bool masterDrained = false;
  bool outputToPipe;
  std::string terminalOutput, pipeOutput;
  int status = 0;
};

}  // namespace kwtest
