// SPDX-License-Identifier: MIT
// Runs a program as a child process, as a user's shell or terminal would, so
// tests can check its exact output, its exit status and how it leaves the
// terminal; every wait has a time limit, after which the child is killed.
//   Child     standard streams in pipes
//   PtyChild  a pseudo-terminal of its own (either standard stream can be a pipe)
// Both take args[0] as the program's path and env entries ("NAME=value")
// added to this process's environment, replacing variables of the same name
// (a bare "NAME" removes one). Neither leaves a core file behind.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kwtest {

struct ChildResult {
  int status = -1;        // the exit status as the shell sees it (0..255); -1 when killed
  bool timedOut = false;  // it did not end in time and was killed
  std::string out, err;
};

class Child {
 public:
  // With a file size limit (bytes) the child's writes past it fail, as on a full disk.
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env, long fileSizeLimit = -1);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();  // kills the child if it still runs

  void Write(const std::string& text);
  void CloseInput();
  // Reads its output until it ends; kills it after timeoutSeconds.
  ChildResult Wait(double timeoutSeconds);

 private:
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};

// Runs to the end. With `input` the text is written and standard input closed;
// without it standard input stays open, so a program that waits for it times out.
ChildResult RunChild(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const std::optional<std::string>& input, double timeoutSeconds, long fileSizeLimit = -1);

struct PtyOptions {
  bool inputFromPipe = false;  // standard input is a pipe, not the terminal
  bool outputToPipe = false;   // standard output is a pipe, not the terminal
};

class PtyChild {
 public:
  // TERM is "xterm" unless an env entry says otherwise. The terminal is 100
  // columns wide and passes the program's bytes through unchanged (no newline
  // translation), so tests see exactly what it wrote.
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

// What a shell command writes to its standard output; its exit status (as the
// shell sees it, -1 when it could not run) in *status when given.
std::string ShellOutput(const std::string& command, int* status = nullptr);

}  // namespace kwtest
