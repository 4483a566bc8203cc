// SPDX-License-Identifier: MIT
// Child processes for the program tests.
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

// Starts a program with its standard streams on pipes, feeds it text and collects its output and
// exit status under a time limit. RunChild does this in one call; a test that must act while the
// program runs uses Child directly and calls Wait last. A descriptor of -1 marks a closed pipe and
// a pid of -1 a reaped child, so the destructor cleans up only what is left.
extern char** environ;

namespace kwtest {

namespace {

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> all;
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    // With A=1 inherited and A=2 in extra, the inherited entry is dropped and the child sees only
    // A=2.
    for (const std::string& x : extra) replaced = replaced || nameOf(x) == nameOf(entry);
    if (!replaced) all.push_back(entry);
  }
  all.insert(all.end(), extra.begin(), extra.end());
  return all;
}

// The pointers lead into strings, which must outlive them unchanged; execve needs the closing
// null.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (std::string& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

Child::Child(const std::vector<std::string>& args, const std::vector<std::string>& env, long fileSizeLimit) {
  // A child that exits before reading its input must not kill the test.
  signal(SIGPIPE, SIG_IGN);
  int inPipe[2], outPipe[2], errPipe[2];
  // Without close-on-exec the program would inherit the write end of its own input and never see
  // it end.
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  std::vector<std::string> argStrings = args, envStrings = MergedEnvironment(env);
  std::vector<char*> argv = Pointers(argStrings), envp = Pointers(envStrings);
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
    execve(argv[0], argv.data(), envp.data());
    // Reached only if execve fails; _exit skips the exit handlers and stream buffers copied from
    // the test.
    _exit(127);
  }
  close(inPipe[0]);
  // While the parent held a write end, reading would never reach end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  in = inPipe[1];
  out = outPipe[0];
  err = errPipe[0];
}

Child::~Child() {
  if (pid > 0) {
    // Killed first, since waitpid would block on a child that runs on.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  for (int fd : {in, out, err})
    if (fd != -1) close(fd);
}

void Child::Write(const std::string& text) {
  if (in == -1) return;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(in, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void Child::CloseInput() {
  if (in != -1) close(in);
  in = -1;
}

ChildResult Child::Wait(double timeoutSeconds) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::duration<double>(timeoutSeconds);
  ChildResult result;
  int* fds[2] = {&out, &err};
  std::string* texts[2] = {&result.out, &result.err};
  // Polling both streams together keeps a child from stalling on one full pipe while the other is
  // read.
  while (out != -1 || err != -1) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p[2];
    int n = 0, which[2];
    for (int i = 0; i < 2; ++i)
      if (*fds[i] != -1) p[n] = {*fds[i], POLLIN, 0}, which[n++] = i;
    if (poll(p, static_cast<nfds_t>(n), static_cast<int>(left)) <= 0) continue;
    for (int k = 0; k < n; ++k) {
      if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t got = read(p[k].fd, buffer, sizeof buffer);
      if (got > 0) {
        texts[which[k]]->append(buffer, static_cast<size_t>(got));
      } else {
        close(*fds[which[k]]);
        *fds[which[k]] = -1;
      }
    }
  }
  int status = 0;
  // A child can close its outputs and run on, so its end is awaited separately, under the same
  // deadline.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The system may reuse a reaped pid, so the destructor must not signal it.
  pid = -1;
  // A program returning -1 gives 255 here; one ended by a signal gives -1.
  result.status = !result.timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

ChildResult RunChild(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     const std::optional<std::string>& input, double timeoutSeconds, long fileSizeLimit) {
  Child child(args, env, fileSizeLimit);
  // An empty input still closes the stream; only nullopt leaves it open.
  if (input) {
    child.Write(*input);
    child.CloseInput();
  }
  return child.Wait(timeoutSeconds);
}

}  // namespace kwtest
