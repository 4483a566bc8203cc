// SPDX-License-Identifier: MIT
// Temporary files renamed into place when complete, and their removal when a
// signal ends the program first.
#include "temporary_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <random>

namespace {

// The temporary files that exist, where a signal handler can read them: a
// slot is taken (kFilling), its path written, then published (kSet).
constexpr int kFree = 0, kFilling = 1, kSet = 2;
struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX] = {};
};
// Initialised at compile time: a start-up loop over the slots would touch a
// megabyte of pages in every run of the program.
constinit Slot slots[256];  // two per render-folder worker at most, and one for --render

// Publishes the name before the file exists, so that an interrupt on any
// thread, at any moment, finds every file made here. -1 when none is free.
int TakeSlot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].state.store(kSet);
    return i;
  }
  return -1;  // not watched: an interrupt may leave this one behind
}

void FreeSlot(int& slot) {
  if (slot >= 0) slots[slot].state.store(kFree);
  slot = -1;
}

// The signals whose default action ends the program.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,   SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
struct sigaction previous[std::size(kEndingSignals)];
bool installed[std::size(kEndingSignals)];
volatile sig_atomic_t eraseLineOnSignal = 0;

std::atomic<bool> ending{false};  // an ending signal is being handled: no new files

void RemoveWatched() {
  for (Slot& slot : slots)
    if (slot.state.load() == kSet) unlink(slot.path);
}

// Async-signal-safe: unlink, nanosleep and write only. Other threads run on
// while this one removes the files: one of them may be making or reopening a
// temporary right then, so the files are removed a second time a moment later.
void RemoveTemporariesAndEnd(int signal) {
  ending.store(true);
  RemoveWatched();
  const timespec moment{0, 5 * 1000 * 1000};
  nanosleep(&moment, nullptr);
  RemoveWatched();
  if (eraseLineOnSignal) {
    ssize_t ignored = write(STDERR_FILENO, "\r\033[K", 4);
    (void)ignored;
  }
  // The signal goes on as it would have without us: it ends the program.
  ::signal(signal, SIG_DFL);
  raise(signal);
}

}  // namespace

std::string ResolveLinks(const std::string& name) {
  std::string path = name;
  for (int hops = 0; hops < 40; ++hops) {  // a loop of links: the write then fails with the system's reason
    char target[PATH_MAX];
    ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) break;  // not a link, or not there
    std::string to(target, static_cast<size_t>(length));
    if (to[0] != '/') {
      size_t slash = path.rfind('/');
      if (slash != std::string::npos) to = path.substr(0, slash + 1) + to;
    }
    path = to;
  }
  return path;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t NewFileMode() {
  mode_t mask = umask(0);  // asked once before any worker starts: umask is process-wide
  umask(mask);
  return 0666 & ~mask;
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept : path(std::move(other.path)), slot(other.slot) {
  other.path.clear();
  other.slot = -1;
}

TemporaryFile::~TemporaryFile() { Remove(); }

bool TemporaryFile::Create(const std::string& folder, mode_t mode, std::string& error) {
  Remove();
  // The name is ours to choose (process, count, chance) and is watched before
  // the file is made: mkstemp would make the file first, and an interrupt
  // between the two would leave it behind. A name found taken is another
  // run's leftover of the same name, or chance: the next one is tried.
  static std::atomic<unsigned> made{0};
  static thread_local std::mt19937 chance{std::random_device{}()};
  const std::string base = (folder.empty() ? std::string(".") : folder) + "/.kwplay-render-" +
                           std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < 100 && !ending.load(); ++attempt) {
    std::string name = base + std::to_string(made.fetch_add(1)) + "-" + std::to_string(chance() % 1000000);
    int watched = TakeSlot(name);
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int why = errno;
      FreeSlot(watched);
      if (why == EEXIST) continue;
      error = std::strerror(why);
      return false;
    }
    path = name;
    slot = watched;
    fchmod(fd, mode);  // made private, opened to the mode a new file gets once written
    close(fd);
    return true;
  }
  error = std::strerror(EEXIST);
  return false;
}

TemporaryFile::Placed TemporaryFile::PutInPlace(const std::string& target, bool replace, std::string& error) {
  // The data reaches the disk before the name does, so a crash right after
  // the rename cannot leave an empty file where the old one was.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) {
    error = std::strerror(errno);
    if (fd >= 0) close(fd);
    Remove();
    return Placed::kFailed;
  }
  close(fd);
  int result = replace ? rename(path.c_str(), target.c_str())
                       : renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  if (result != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the no-replace rename: a hard link refuses a name taken too.
    result = link(path.c_str(), target.c_str());
    if (result == 0) unlink(path.c_str());
  }
  if (result != 0) {
    const int why = errno;
    Remove();
    if (!replace && why == EEXIST) return Placed::kNameTaken;
    error = std::strerror(why);
    return Placed::kFailed;
  }
  FreeSlot(slot);
  path.clear();
  fd = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);  // the new name itself; a file system that cannot sync folders is no failure
    close(fd);
  }
  return Placed::kDone;
}

void TemporaryFile::Remove() {
  if (!path.empty()) unlink(path.c_str());
  FreeSlot(slot);
  path.clear();
}

InterruptCleanup::InterruptCleanup(bool eraseLine) {
  eraseLineOnSignal = eraseLine;
  struct sigaction action {};
  action.sa_handler = RemoveTemporariesAndEnd;
  sigemptyset(&action.sa_mask);
  for (int sig : kEndingSignals) sigaddset(&action.sa_mask, sig);  // one cleanup at a time
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
    installed[i] = false;
    struct sigaction now {};
    // Only a signal that would end the program: one ignored (nohup) or
    // handled by someone else stays theirs.
    if (sigaction(kEndingSignals[i], nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
    installed[i] = sigaction(kEndingSignals[i], &action, &previous[i]) == 0;
  }
}

InterruptCleanup::~InterruptCleanup() {
  for (size_t i = 0; i < std::size(kEndingSignals); ++i)
    if (installed[i]) sigaction(kEndingSignals[i], &previous[i], nullptr);
  eraseLineOnSignal = 0;
}
