// kwplay --render-dir: renders a list of modules into one folder, several at
// once, each through its own detached renderer. A render is written under a
// hidden temporary name and renamed when it is complete, so the folder only
// ever holds finished files; a name already there is never overwritten.
#include "render_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kwplay/file_output.h"
#include "kwplay/module_list.h"
#include "kwplay/song_stream.h"
#include "module_image.h"
#include "render_span.h"

namespace {

namespace fs = std::filesystem;

const char* Extension(FileKind kind) {
  switch (kind) {
    case FileKind::kFlac: return ".flac";
    case FileKind::kRaw: return ".raw";
    default: return ".wav";
  }
}

std::string Stem(const std::string& module) {
  std::string stem = fs::path(module).stem().string();
  return stem.empty() ? "module" : stem;
}

std::string Numbered(const std::string& stem, int number, const char* extension) {
  return number < 2 ? stem + extension : stem + " (" + std::to_string(number) + ")" + extension;
}

// Names in list order, so the same list always gives the same names: a
// second "song" becomes "song (2)", and names taken in the folder are passed over.
std::vector<std::string> ChooseNames(const std::vector<std::string>& modules, const fs::path& folder,
                                     const char* extension) {
  std::set<std::string> taken;
  std::vector<std::string> names;
  for (const std::string& module : modules) {
    const std::string stem = Stem(module);
    std::string name;
    std::error_code ec;
    for (int number = 1;; ++number) {
      name = Numbered(stem, number, extension);
      if (!taken.count(name) && !fs::exists(folder / name, ec)) break;
    }
    taken.insert(name);
    names.push_back(name);
  }
  return names;
}

// Renames without replacing: a file that appeared under the chosen name since
// it was chosen makes the next number be tried. `name` becomes the name used.
bool Publish(const std::string& temporary, const fs::path& folder, std::string& name, const char* extension,
             std::string& error) {
  const std::string stem = name.substr(0, name.size() - std::strlen(extension));
  for (int number = 2; number < 10000; ++number) {
    const std::string target = (folder / name).string();
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without the no-replace rename: a hard link refuses an existing name too.
      if (link(temporary.c_str(), target.c_str()) == 0) {
        unlink(temporary.c_str());
        return true;
      }
    }
    if (errno != EEXIST) {
      error = std::strerror(errno);
      return false;
    }
    name = Numbered(stem, number, extension);
  }
  error = "no free name";
  return false;
}

// The progress bar on standard error (a terminal only) and the failure lines,
// which must not run into it.
class Progress {
 public:
  Progress(size_t total, size_t workers)
      : start(std::chrono::steady_clock::now()), total(total), current(workers), shown(isatty(STDERR_FILENO)) {}

  void Begin(size_t worker, const std::string& module) {
    std::lock_guard<std::mutex> lock(mutex);
    current[worker] = fs::path(module).filename().string();
  }
  void End(size_t worker) {
    std::lock_guard<std::mutex> lock(mutex);
    current[worker].clear();
  }
  // A file is done with: in the folder, or failed.
  void Done() {
    std::lock_guard<std::mutex> lock(mutex);
    ++finished;
  }
  // Runs `print` (which writes whole lines to standard error) with the bar cleared.
  template <typename Print>
  void Say(Print print) {
    std::lock_guard<std::mutex> lock(mutex);
    Clear();
    print();
  }
  void Report(const std::string& line) {
    Say([&] { std::fprintf(stderr, "kwplay: %s\n", line.c_str()); });
  }

  // Redraws the bar until Stop; returns at once off a terminal.
  void Run(const std::atomic<long long>& frames) {
    if (!shown) return;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {  // drawn at least once, however short the run
      double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      Draw(elapsed, frames.load(std::memory_order_relaxed) / double(kFramesPerSecond));
      if (stopping) break;
      wake.wait_for(lock, std::chrono::milliseconds(200));
    }
    Clear();
  }
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex);
    stopping = true;
    wake.notify_all();
  }

 private:
  void Clear() {
    if (shown && drawn) std::fputs("\r\033[K", stderr);
    drawn = false;
  }
  void Draw(double elapsed, double rendered) {
    winsize size{};
    size_t width = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    constexpr int kBar = 20;
    int filled = total ? static_cast<int>(kBar * finished / total) : kBar;
    std::string line = "[" + std::string(filled, '#') + std::string(kBar - filled, '-') + "] " +
                       std::to_string(finished) + "/" + std::to_string(total) + " files";
    if (elapsed >= 0.1) {  // before that the rate would be noise
      char rate[32];
      std::snprintf(rate, sizeof rate, ", %.0fx realtime", rendered / elapsed);
      line += rate;
    }
    for (const std::string& name : current)
      if (!name.empty()) line += "  " + name;
    if (line.size() > width - 1) line.resize(width - 1);  // one line, never wrapped
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    drawn = true;
  }

  std::mutex mutex;
  std::condition_variable wake;
  const std::chrono::steady_clock::time_point start;
  const size_t total;
  size_t finished = 0;
  std::vector<std::string> current;  // per worker: the file it renders, or empty
  const bool shown;
  bool drawn = false;
  bool stopping = false;
};

// The temporary files being written or finished, two slots per worker (the
// file it renders and the one it handed over to be finished), so that an
// interrupt (Ctrl-C, a kill) removes them too: the folder keeps finished files only.
constexpr size_t kMaxWorkers = 64;
struct TemporarySlot {
  std::atomic<bool> used{false};
  char path[4096] = {};
};
// Initialised at compile time: set up at start-up instead, the slots' first
// bytes touched half a megabyte of pages in every run of the program.
constinit TemporarySlot temporaries[2 * kMaxWorkers];
bool barShown = false;

void RemoveTemporariesAndStop(int signal) {
  for (TemporarySlot& slot : temporaries)
    if (slot.used.load()) unlink(slot.path);
  if (barShown) {
    ssize_t ignored = write(STDERR_FILENO, "\r\033[K", 4);
    (void)ignored;
  }
  ::signal(signal, SIG_DFL);
  raise(signal);
}

// Holds the handlers while a batch runs.
class InterruptCleanup {
 public:
  InterruptCleanup() {
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndStop;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &saved[i]);
  }
  ~InterruptCleanup() {
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &saved[i], nullptr);
  }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction saved[3];
};

mode_t FileMode() {
  mode_t mask = umask(0);  // read before the workers start: umask is process-wide
  umask(mask);
  return 0666 & ~mask;
}

struct Batch {
  const ConsoleOptions& options;
  FileKind kind;
  fs::path folder;
  std::vector<std::string> modules;
  std::vector<std::string> names;
  std::atomic<size_t> next{0};
  std::atomic<long long> frames{0};
  std::atomic<bool> failed{false};
  Progress& progress;
  mode_t fileMode;  // what a file the user creates gets; mkstemp's are private
};

// Finishing a render (syncing it to the disk, then renaming it into place)
// mostly waits for the disk: a thread of its own does it, in the order the
// files come, while the workers go on rendering. A worker hands over one file
// at a time: it waits for its previous one before handing over the next.
class Finisher {
 public:
  explicit Finisher(Batch& batch, size_t workers) : batch(batch), pending(workers, false) {
    thread = std::thread([this] { Run(); });
  }
  ~Finisher() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    changed.notify_all();
    thread.join();
  }

  struct File {
    std::unique_ptr<FileOutput> out;
    std::string temporary;
    std::string name;
    TemporarySlot* slot;
    size_t worker;
  };
  void WaitForWorker(size_t worker) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return !pending[worker]; });
  }
  void Hand(File file) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      pending[file.worker] = true;
      queue.push_back(std::move(file));
    }
    changed.notify_all();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return !queue.empty() || stopping; });
      if (queue.empty()) return;  // stopping, with everything finished
      File file = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      Finish(file);
      lock.lock();
      pending[file.worker] = false;
      changed.notify_all();
    }
  }
  void Finish(File& file) {
    std::string error;
    if (!file.out->Finish(error) ||
        !Publish(file.temporary, batch.folder, file.name, Extension(batch.kind), error)) {
      unlink(file.temporary.c_str());
      batch.failed = true;
      batch.progress.Report("cannot write " + (batch.folder / file.name).string() + ": " + error);
    }
    file.out.reset();
    file.slot->used = false;
    batch.progress.Done();
  }

  Batch& batch;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<File> queue;
  std::vector<bool> pending;  // per worker: a file handed over and not yet finished
  bool stopping = false;
  std::thread thread;
};

// Renders one module into a temporary file and hands it over to be finished;
// false, with the reason, when it fails before that.
bool RenderOne(Batch& batch, Finisher& finisher, size_t worker, size_t index, TemporarySlot& slot,
               std::string& error) {
  const std::string& module = batch.modules[index];
  unsigned char* bytes = nullptr;
  size_t size = 0;
  bool loaded = false;
  // A warning on loading goes out as a line of its own, not into the bar.
  batch.progress.Say([&] { loaded = LoadModuleImage(module, bytes, size, error); });
  if (!loaded) return false;
  std::unique_ptr<unsigned char, decltype(&std::free)> image(bytes, &std::free);
  SongRenderer renderer(bytes, size);
  if (int started = renderer.Start(); started != 0) {
    error = module + (started == 1 ? ": Not a recognized module format" : ": out of memory");
    return false;
  }
  renderer.GetPlayer().SetMuteMask(batch.options.muteMask);
  RenderSpan span;
  if (!FindRenderSpan(batch.options, renderer.GetModule(), span, error)) {
    error = module + ": " + error;
    return false;
  }

  std::string temporary = (batch.folder / ".kwplay-render-XXXXXX").string();
  int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = "cannot write in " + batch.folder.string() + ": " + std::strerror(errno);
    return false;
  }
  fchmod(fd, batch.fileMode);
  close(fd);
  if (temporary.size() < sizeof slot.path) {
    std::memcpy(slot.path, temporary.c_str(), temporary.size() + 1);
    slot.used = true;
  }
  const std::string& name = batch.names[index];
  auto out = std::make_unique<FileOutput>();  // removes the temporary file unless it is finished
  const bool written = out->Open(temporary, batch.kind, error, span.frames) &&
                       RenderSpanTo(renderer, span, [&](const signed char* data, size_t count) {
                         return out->Write(data, count, error);
                       }, &batch.frames);
  if (!written) {
    out.reset();
    slot.used = false;
    unlink(temporary.c_str());
    error = "cannot write " + (batch.folder / name).string() + ": " + error;
    return false;
  }
  finisher.WaitForWorker(worker);  // its previous file: then that file's slot is free for the next
  finisher.Hand({std::move(out), temporary, name, &slot, worker});
  return true;
}

void Work(Batch& batch, Finisher& finisher, size_t worker) {
  // The worker's two slots take turns; the turn passes only when a file was
  // handed over, as a file that failed before that has freed its slot while
  // the other may still hold the file being finished.
  for (size_t turn = 0;;) {
    size_t index = batch.next.fetch_add(1);
    if (index >= batch.modules.size()) return;
    batch.progress.Begin(worker, batch.modules[index]);
    std::string error;
    if (RenderOne(batch, finisher, worker, index, temporaries[2 * worker + turn % 2], error)) {
      ++turn;
    } else {
      batch.failed = true;
      batch.progress.Report(error);
      batch.progress.Done();
    }
    batch.progress.End(worker);
  }
}

}  // namespace

int RenderDirMain(const ConsoleOptions& options) {
  const FileKind kind = OutputKind(options, options.output);
  if (kind == FileKind::kUnknown) {
    std::fprintf(stderr, "kwplay: unknown output format\n");
    return -1;
  }
  std::error_code ec;
  fs::create_directories(options.output, ec);
  if (!fs::is_directory(options.output)) {
    std::fprintf(stderr, "kwplay: cannot render into %s: %s\n", options.output.c_str(),
                 ec ? ec.message().c_str() : "not a folder");
    return -1;
  }
  std::vector<ListProblem> problems;
  std::vector<std::string> modules = CollectModuleFiles(options.modules, options.recursive, problems);
  for (const ListProblem& problem : problems)
    std::fprintf(stderr, "kwplay: %s: %s\n", problem.path.c_str(), problem.reason.c_str());
  if (modules.empty()) {
    if (problems.empty()) std::fprintf(stderr, "kwplay: no modules to render\n");
    return -1;
  }

  size_t workers = options.jobs > 0 ? static_cast<size_t>(options.jobs) : std::thread::hardware_concurrency();
  workers = std::clamp<size_t>(workers, 1, std::min(modules.size(), kMaxWorkers));
  Progress progress(modules.size(), workers);
  Batch batch{options, kind, fs::path(options.output), modules,
              ChooseNames(modules, options.output, Extension(kind)), {}, {}, {}, progress, FileMode()};
  barShown = isatty(STDERR_FILENO);
  InterruptCleanup cleanup;
  std::thread bar([&] { progress.Run(batch.frames); });
  {
    Finisher finisher(batch, workers);
    std::vector<std::thread> threads;
    for (size_t worker = 1; worker < workers; ++worker)
      threads.emplace_back(Work, std::ref(batch), std::ref(finisher), worker);
    Work(batch, finisher, 0);
    for (std::thread& thread : threads) thread.join();
  }  // the last files are finished here
  progress.Stop();
  bar.join();
  return batch.failed || !problems.empty() ? -1 : 0;
}
