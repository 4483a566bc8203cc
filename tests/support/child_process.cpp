// SPDX-License-Identifier: MIT
// Child processes for the program tests: what both kinds share is how the
// program is started, how its output is read and how it is waited for.
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kwtest {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineIn(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The program and its environment as execve takes them, made before the fork
// so that the child only sets up its descriptors and starts the program.
class Launch {
 public:
  Launch(const std::vector<std::string>& args, const std::vector<std::string>& env) : args(args) {
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    auto namedLater = [&](size_t from, const std::string& name) {
      for (size_t i = from; i < env.size(); ++i)
        if (nameOf(env[i]) == name) return true;
      return false;
    };
    for (char** e = environ; *e; ++e)
      if (!namedLater(0, nameOf(*e))) environment.push_back(*e);
    for (size_t i = 0; i < env.size(); ++i)
      if (env[i].find('=') != std::string::npos && !namedLater(i + 1, nameOf(env[i]))) environment.push_back(env[i]);
    argv = Pointers(this->args);
    envp = Pointers(environment);
  }
  Launch(const Launch&) = delete;
  Launch& operator=(const Launch&) = delete;

  // In the child: signals that dump core must not leave files behind; 127
  // when the program cannot start, as the shell says.
  [[noreturn]] void Exec() {
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }

 private:
  static std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
  }

  std::vector<std::string> args, environment;
  std::vector<char*> argv, envp;
};

// One output of the child and the text it goes to.
struct Source {
  int fd;
  std::string* text;
  bool ended = false;  // at its end, or failing
};

// Waits up to timeoutMillis for output, then reads once from each source that has some.
void ReadWhatIsThere(std::vector<Source>& sources, int timeoutMillis) {
  std::vector<pollfd> p;
  for (const Source& s : sources) p.push_back({s.fd, POLLIN, 0});
  if (p.empty() || poll(p.data(), static_cast<nfds_t>(p.size()), timeoutMillis) <= 0) return;
  for (size_t k = 0; k < p.size(); ++k) {
    if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[4096];
    ssize_t got = read(p[k].fd, buffer, sizeof buffer);
    if (got > 0)
      sources[k].text->append(buffer, static_cast<size_t>(got));
    else
      sources[k].ended = true;
  }
}

// Waits for the child to end, doing `meanwhile` between looks; at the
// deadline kills it. False when it had to be killed.
bool Reap(pid_t& pid, Clock::time_point deadline, int& status, const std::function<void()>& meanwhile) {
  bool ended = true;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ended = false;
      break;
    }
    meanwhile();
  }
  pid = -1;
  return ended;
}

void KillAndReap(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

void Close(int& fd) {
  if (fd != -1) close(fd);
  fd = -1;
}

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (fd != -1 && done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

Child::Child(const std::vector<std::string>& args, const std::vector<std::string>& env, long fileSizeLimit) {
  // A child that exits before reading its input must not kill the test.
  signal(SIGPIPE, SIG_IGN);
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  Launch launch(args, env);
  pid = fork();
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    if (fileSizeLimit >= 0) {
      rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead of ending the program
    }
    launch.Exec();
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  in = inPipe[1];
  out = outPipe[0];
  err = errPipe[0];
}

Child::~Child() {
  KillAndReap(pid);
  for (int* fd : {&in, &out, &err}) Close(*fd);
}

void Child::Write(const std::string& text) { WriteAll(in, text); }

void Child::CloseInput() { Close(in); }

ChildResult Child::Wait(double timeoutSeconds) {
  const Clock::time_point deadline = DeadlineIn(timeoutSeconds);
  ChildResult result;
  while (out != -1 || err != -1) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    std::vector<Source> sources;
    if (out != -1) sources.push_back({out, &result.out});
    if (err != -1) sources.push_back({err, &result.err});
    ReadWhatIsThere(sources, static_cast<int>(left));
    for (const Source& s : sources)
      if (s.ended) Close(s.fd == out ? out : err);
  }
  int status = 0;
  result.timedOut = !Reap(pid, deadline, status, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
  result.status = !result.timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

ChildResult RunChild(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const std::optional<std::string>& input, double timeoutSeconds, long fileSizeLimit) {
  Child child(args, env, fileSizeLimit);
  if (input) {
    child.Write(*input);
    child.CloseInput();
  }
  return child.Wait(timeoutSeconds);
}

PtyChild::PtyChild(const std::vector<std::string>& args, const std::vector<std::string>& env, PtyOptions options)
    : outputToPipe(options.outputToPipe) {
  signal(SIGPIPE, SIG_IGN);
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if ((options.inputFromPipe && pipe2(in, O_CLOEXEC)) || (options.outputToPipe && pipe2(out, O_CLOEXEC)))
    throw std::runtime_error("pipe failed");
  termios settings{};
  cfmakeraw(&settings);  // only to start from something defined; the cooked flags follow
  settings.c_iflag = ICRNL | IXON;
  settings.c_oflag = OPOST;  // no ONLCR: "\n" arrives as "\n"
  settings.c_cflag = CS8 | CREAD;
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
  // What the tests' terminal understands, whatever ran the tests.
  std::vector<std::string> environment{"TERM=xterm"};
  environment.insert(environment.end(), env.begin(), env.end());
  Launch launch(args, environment);
  pid = forkpty(&master, nullptr, &settings, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    if (options.inputFromPipe) dup2(in[0], 0);
    if (options.outputToPipe) dup2(out[1], 1);
    launch.Exec();
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  if (options.inputFromPipe) {
    close(in[0]);
    inPipe = in[1];
  }
  if (options.outputToPipe) {
    close(out[1]);
    outPipe = out[0];
  }
}

PtyChild::~PtyChild() {
  KillAndReap(pid);
  for (int* fd : {&master, &inPipe, &outPipe}) Close(*fd);
}

void PtyChild::Type(const std::string& bytes) { WriteAll(inPipe != -1 ? inPipe : master, bytes); }

void PtyChild::CloseInputPipe() { Close(inPipe); }

void PtyChild::Signal(int sig) {
  if (pid > 0) kill(pid, sig);
}

void PtyChild::Resize(int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  if (master != -1) ioctl(master, TIOCSWINSZ, &size);
}

void PtyChild::HangUp() { Close(master); }

termios PtyChild::Settings() const {
  termios settings{};
  tcgetattr(master, &settings);
  return settings;
}

// Reads what is there within the time given, from the terminal and the pipe.
void PtyChild::Collect(int timeoutMillis) {
  std::vector<Source> sources;
  if (master != -1 && !masterDrained) sources.push_back({master, &terminalOutput});
  if (outPipe != -1) sources.push_back({outPipe, &pipeOutput});
  ReadWhatIsThere(sources, timeoutMillis);
  for (const Source& s : sources) {
    if (!s.ended) continue;
    if (s.fd == outPipe)
      Close(outPipe);
    else
      masterDrained = true;  // nobody has the terminal open any more: it stays for its settings
  }
}

bool PtyChild::WaitUntil(const std::function<bool(const std::string&)>& done, double timeoutSeconds) {
  const Clock::time_point deadline = DeadlineIn(timeoutSeconds);
  while (!done(Output())) {
    if (Clock::now() >= deadline) return false;
    Collect(50);
    if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      Collect(0);
      return done(Output());
    }
  }
  return true;
}

bool PtyChild::WaitForExit(double timeoutSeconds) {
  if (pid > 0 && !Reap(pid, DeadlineIn(timeoutSeconds), status, [this] { Collect(20); })) return false;
  // What is still buffered in the terminal and the pipe.
  for (int i = 0; i < 10; ++i) Collect(10);
  return true;
}

std::string ShellOutput(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return out;
  }
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  const int ended = pclose(pipe);
  if (status) *status = ended == -1 ? -1 : WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
  return out;
}

}  // namespace kwtest
