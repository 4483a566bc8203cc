// SPDX-License-Identifier: MIT
// Programs on a pseudo-terminal for the terminal tests.
#include "pty_child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace kwtest {

// The pipes, terminal settings and argument array are all prepared before forkpty, so the child
// branch only sets up its environment and streams and then calls execv.
PtyChild::PtyChild(const std::vector<std::string>& args, const std::vector<std::string>& env, PtyOptions options)
    : outputToPipe(options.outputToPipe) {
  // Writing to an input pipe whose reader has gone then fails with EPIPE, which ends the loop in
  // Type, instead of killing the test process.
  signal(SIGPIPE, SIG_IGN);
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  // Without O_CLOEXEC the program would inherit the write end of its own input pipe and never see
  // end of file after CloseInputPipe. The dup2 copies made below do not carry the flag.
  if ((options.inputFromPipe && pipe2(in, O_CLOEXEC)) || (options.outputToPipe && pipe2(out, O_CLOEXEC)))
    throw std::runtime_error("pipe failed");
  termios settings{};
  cfmakeraw(&settings);  // only to start from something defined; the cooked flags follow
  settings.c_iflag = ICRNL | IXON;
  settings.c_oflag = OPOST;  // no ONLCR: "\n" arrives as "\n"
  settings.c_cflag = CS8 | CREAD;
  // ISIG turns the typed bytes 3 and 28 into SIGINT and SIGQUIT. ICANON and ECHO are the flags a
  // program clears to read single keys, so finding them set again shows that it restored the
  // terminal.
  settings.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
  settings.c_cc[VINTR] = 3;
  settings.c_cc[VQUIT] = 28;
  settings.c_cc[VERASE] = 127;
  settings.c_cc[VKILL] = 21;
  settings.c_cc[VEOF] = 4;
  settings.c_cc[VSUSP] = 26;
  settings.c_cc[VMIN] = 1;
  cfsetispeed(&settings, B38400);
  cfsetospeed(&settings, B38400);
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 30;
  std::vector<std::string> strings = args;
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid = forkpty(&master, nullptr, &settings, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    setenv("TERM", "xterm", 1);  // what the tests' terminal understands, whatever ran the tests
    // putenv keeps the pointer itself, which stays valid until execv. Running after setenv lets an
    // entry replace or remove TERM.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    rlimit noCore{0, 0};  // signals that dump core must not leave files behind
    setrlimit(RLIMIT_CORE, &noCore);
    // forkpty has already put the terminal on descriptors 0, 1 and 2, so only the chosen stream is
    // replaced and standard error stays on the terminal.
    if (options.inputFromPipe) dup2(in[0], 0);
    if (options.outputToPipe) dup2(out[1], 1);
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process.
    _exit(127);
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  if (options.inputFromPipe) {
    close(in[0]);
    inPipe = in[1];
  }
  if (options.outputToPipe) {
    // The read end reports end of file only once no write end is open, this process's copy
    // included.
    close(out[1]);
    outPipe = out[0];
  }
}

PtyChild::~PtyChild() {
  // A reaped child has pid -1, and kill with -1 would signal every process it may reach.
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  for (int fd : {master, inPipe, outPipe})
    if (fd != -1) close(fd);
}

void PtyChild::Type(const std::string& bytes) {
  int fd = inPipe != -1 ? inPipe : master;
  size_t done = 0;
  while (fd != -1 && done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void PtyChild::CloseInputPipe() {
  if (inPipe != -1) close(inPipe);
  inPipe = -1;
}

void PtyChild::Signal(int sig) {
  if (pid > 0) kill(pid, sig);
}

void PtyChild::Resize(int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  if (master != -1) ioctl(master, TIOCSWINSZ, &size);
}

void PtyChild::HangUp() {
  if (master != -1) close(master);
  master = -1;
}

termios PtyChild::Settings() const {
  termios settings{};
  tcgetattr(master, &settings);
  return settings;
}

// Reads what is there within the time given, from the terminal and the pipe.
void PtyChild::Collect(int timeoutMillis) {
  pollfd p[2];
  int n = 0;
  if (master != -1 && !masterDrained) p[n++] = {master, POLLIN, 0};
  if (outPipe != -1) p[n++] = {outPipe, POLLIN, 0};
  // With nothing left to poll this returns at once, without waiting out the timeout.
  if (n == 0 || poll(p, static_cast<nfds_t>(n), timeoutMillis) <= 0) return;
  for (int k = 0; k < n; ++k) {
    if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[4096];
    ssize_t got = read(p[k].fd, buffer, sizeof buffer);
    if (got > 0) {
      (p[k].fd == outPipe ? pipeOutput : terminalOutput).append(buffer, static_cast<size_t>(got));
    } else if (p[k].fd == outPipe) {
      close(outPipe);
      outPipe = -1;
    } else {
      // Nobody has the terminal open any more: it stays for its settings.
      masterDrained = true;
    }
  }
}

bool PtyChild::WaitUntil(const std::function<bool(const std::string&)>& done, double timeoutSeconds) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (!done(Output())) {
    if (Clock::now() >= deadline) return false;
    Collect(50);
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
      // waitpid hands over the status once, so it is kept in the member; a later WaitForExit sees
      // pid -1 and skips its loop.
      pid = -1;
      Collect(0);
      return done(Output());
    }
  }
  return true;
}

bool PtyChild::WaitForExit(double timeoutSeconds) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (pid > 0) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      break;
    }
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      pid = -1;
      return false;
    }
    // Reading while waiting matters: a program blocked on a full terminal or pipe buffer would
    // never reach its exit.
    Collect(20);
  }
  // What is still buffered in the terminal and the pipe.
  for (int i = 0; i < 10; ++i) Collect(10);
  return true;
}

}  // namespace kwtest
