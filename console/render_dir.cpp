// SPDX-License-Identifier: MIT
// kwplay --render-dir: renders a list of modules into one folder, several at
// once, each through its own detached renderer. A render is written under a
// hidden temporary name and renamed over its name when it is complete, so the
// folder only ever holds finished files; with -r the subfolders of a folder
// named are kept under the output folder. Running it again replaces the files
// of the earlier run (or keeps them, --skip-existing); two modules of one run
// that would get one name are told apart by a number: "song (2).wav".
// --stems renders each module four times, once for each voice with the other
// three muted, into "song.voice1.wav" to "song.voice4.wav", on the same workers.
#include "render_dir.h"

#include <signal.h>
#include <stdio.h>
#include <strings.h>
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
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kwplay/file_output.h"
#include "kwplay/module_archive.h"
#include "kwplay/module_list.h"
#include "kwplay/output_stage.h"
#include "kwplay/printable_text.h"
#include "kwplay/song_stream.h"
#include "module_image.h"
#include "render_span.h"
#include "temporary_file.h"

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

// The name of an archive member's output comes from the archive: only its
// last part, without control characters, never "." or "..", and a compressed
// module's "song.kwm" loses its ending too.
std::string MemberStem(const std::string& member) {
  std::string stem = Stem(member);
  if (stem.size() > 4 && strcasecmp(stem.c_str() + stem.size() - 4, ".kwm") == 0) stem.resize(stem.size() - 4);
  for (char& c : stem)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  return stem == "." || stem == ".." ? "module" : stem;
}

std::string Numbered(const std::string& stem, int number, const char* extension) {
  return number < 2 ? stem + extension : stem + " (" + std::to_string(number) + ")" + extension;
}

// One module to render and the name of its file, relative to the output
// folder: "song.wav", or with -r "sub/song.wav" for in/sub/song.kwm of a folder "in".
struct Job {
  std::string module;
  std::string name;
  std::string stem;  // the output's name without its ending
  int voice = 0;  // a stem: the one voice (1 to 4) it holds; 0: the whole song
};

// The modules of the names given, each file with the subfolder it has under
// the folder named (none for a file named itself, or without -r).
std::vector<Job> CollectJobs(const ConsoleOptions& options, std::vector<ListProblem>& problems) {
  std::vector<Job> jobs;
  for (const std::string& named : options.modules) {
    struct stat info {};
    const bool folder = stat(named.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    const std::string prefix = named.empty() || named.back() == '/' ? named : named + "/";
    for (std::string& module : CollectModuleFiles({named}, options.recursive, problems)) {
      // An archive's member takes the archive's place among the subfolders.
      std::string archive, member;
      const bool packed = SplitMemberPath(module, archive, member);
      const std::string& where = packed ? archive : module;
      std::string sub;
      if (folder && where.compare(0, prefix.size(), prefix) == 0) {
        const size_t slash = where.rfind('/');
        if (slash != std::string::npos && slash >= prefix.size()) sub = where.substr(prefix.size(), slash + 1 - prefix.size());
      }
      std::string stem = packed ? MemberStem(member) : Stem(module);
      jobs.push_back({std::move(module), sub, std::move(stem)});
    }
  }
  return jobs;
}

// Names in list order, so the same list always gives the same names, run
// after run: a second "song" of the run becomes "song (2)".
void ChooseNames(std::vector<Job>& jobs, const char* extension) {
  std::set<std::string> taken;
  for (Job& job : jobs) {
    const std::string sub = job.name, stem = job.stem;
    const std::string ending = job.voice ? ".voice" + std::to_string(job.voice) + extension : extension;
    for (int number = 1;; ++number) {
      job.name = sub + Numbered(stem, number, ending.c_str());
      if (taken.insert(job.name).second) break;
    }
  }
}


// The progress bar on standard error (a terminal only) and the failure lines,
// which must not run into it.
class Progress {
 public:
  Progress(size_t total, size_t workers)
      : start(std::chrono::steady_clock::now()), total(total), current(workers), shown(isatty(STDERR_FILENO)) {}

  void Begin(size_t worker, const std::string& module) {
    std::lock_guard<std::mutex> lock(mutex);
    current[worker] = PrintableText(fs::path(module).filename().string());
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
    Say([&] { std::fprintf(stderr, "kwplay: %s\n", PrintableText(line).c_str()); });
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


struct Batch {
  const ConsoleOptions& options;
  FileKind kind;
  fs::path folder;
  std::vector<Job> jobs;
  // No module is ever written over, nor an archive of members (true).
  std::map<std::pair<dev_t, ino_t>, bool> inputs;
  std::atomic<size_t> next{0};
  std::atomic<long long> frames{0};
  std::atomic<size_t> written{0}, skipped{0}, failed{0};
  Progress& progress;
  mode_t fileMode;  // what a file the user creates gets; temporary files are private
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
    TemporaryFile temporary;
    std::string target;  // where it goes, links followed
    std::string shown;   // OUT/NAME, for the lines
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
    TemporaryFile::Placed placed = TemporaryFile::Placed::kFailed;
    if (file.out->Finish(error)) placed = file.temporary.PutInPlace(file.target, !batch.options.skipExisting, error);
    file.out.reset();
    file.temporary.Remove();
    if (placed == TemporaryFile::Placed::kDone) {
      ++batch.written;
    } else if (placed == TemporaryFile::Placed::kNameTaken) {
      ++batch.skipped;  // made there since it was looked for
    } else {
      ++batch.failed;
      batch.progress.Report("cannot write " + file.shown + ": " + error);
    }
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

enum class Outcome { kHanded, kSkipped, kFailed };

// Renders one module into a temporary file and hands it over to be finished;
// kFailed, with the reason, when it fails before that.
Outcome RenderOne(Batch& batch, Finisher& finisher, size_t worker, const Job& job, std::string& error) {
  const std::string shown = (batch.folder / job.name).string();
  const std::string target = ResolveLinks(shown);  // a link keeps pointing at the new file
  struct stat there {};
  if (stat(shown.c_str(), &there) == 0) {
    if (auto input = batch.inputs.find({there.st_dev, there.st_ino}); input != batch.inputs.end()) {
      error = "cannot write " + shown + ": it " + (input->second ? "holds" : "is") + " one of the modules being rendered";
      return Outcome::kFailed;
    }
    if (!S_ISREG(there.st_mode)) {
      error = "cannot write " + shown + ": " + (S_ISDIR(there.st_mode) ? std::strerror(EISDIR) : "not a regular file");
      return Outcome::kFailed;
    }
    if (batch.options.skipExisting) return Outcome::kSkipped;
  }
  unsigned char* bytes = nullptr;
  size_t size = 0;
  bool loaded = false;
  // A warning on loading goes out as a line of its own, not into the bar.
  batch.progress.Say([&] { loaded = LoadModuleImage(job.module, bytes, size, error); });
  if (!loaded) return Outcome::kFailed;
  std::unique_ptr<unsigned char, decltype(&std::free)> image(bytes, &std::free);
  const SampleForm form = FormOf(batch.options);
  std::unique_ptr<OutputStage> stage;
  if (form != SampleForm::kExact) {
    stage = std::make_unique<OutputStage>();
    if (!SetUpStage(batch.options, bytes, size, *stage, error)) {
      error = job.module + ": " + error;
      return Outcome::kFailed;
    }
  }
  SongRenderer renderer(bytes, size);
  if (StartResult started = renderer.Start(); started != StartResult::kPlaying) {
    error = job.module + ": " + StartRefusalText(started);
    return Outcome::kFailed;
  }
  // A stem is the song with the other three voices muted, as --solo mutes them.
  renderer.GetPlayer().SetMuteMask(job.voice ? ~(1u << (job.voice - 1)) & 0xFu : batch.options.muteMask);
  RenderSpan span;
  if (!FindRenderSpan(batch.options, renderer.GetModule(), span, error)) {
    error = job.module + ": " + error;
    return Outcome::kFailed;
  }

  std::error_code ec;
  fs::create_directories(FolderOf(target), ec);  // the subfolder it mirrors
  TemporaryFile temporary;
  if (!temporary.Create(FolderOf(target), batch.fileMode, error)) {
    error = "cannot write " + shown + ": " + error;
    return Outcome::kFailed;
  }
  auto out = std::make_unique<FileOutput>();  // removes the temporary file unless it is finished
  const int rate = batch.options.rate;
  bool written = out->Open(temporary.Path(), batch.kind, error, OutputFrames(span.frames, rate), form, rate);
  if (written) {
    out->SetTitle(SongTitle(renderer.GetModule()));
    written = RenderSpanToFile(renderer, span, *out, stage.get(), error, &batch.frames, rate);
  }
  if (!written) {
    error = "cannot write " + shown + ": " + error;
    return Outcome::kFailed;
  }
  finisher.WaitForWorker(worker);  // one file of each worker waits to be finished at a time
  finisher.Hand({std::move(out), std::move(temporary), target, shown, worker});
  return Outcome::kHanded;
}

void Work(Batch& batch, Finisher& finisher, size_t worker) {
  for (;;) {
    size_t index = batch.next.fetch_add(1);
    if (index >= batch.jobs.size()) return;
    batch.progress.Begin(worker, batch.jobs[index].module);
    std::string error;
    switch (RenderOne(batch, finisher, worker, batch.jobs[index], error)) {
      case Outcome::kHanded: break;  // the finisher counts it
      case Outcome::kSkipped:
        ++batch.skipped;
        batch.progress.Done();
        break;
      case Outcome::kFailed:
        ++batch.failed;
        batch.progress.Report(error);
        batch.progress.Done();
        break;
    }
    batch.progress.End(worker);
  }
}

}  // namespace

int RenderDirMain(const ConsoleOptions& options) {
  FileKind kind = FileKind::kUnknown;
  std::string error;
  if (!ChooseOutputKind(options, options.output, kind, error)) {
    std::fprintf(stderr, "kwplay: %s\n", error.c_str());
    return -1;
  }
  std::error_code ec;
  fs::create_directories(options.output, ec);
  if (!fs::is_directory(options.output)) {
    std::fprintf(stderr, "kwplay: cannot render into %s: %s\n", PrintableText(options.output).c_str(),
                 ec ? ec.message().c_str() : "not a folder");
    return -1;
  }
  std::vector<ListProblem> problems;
  std::vector<Job> jobs = CollectJobs(options, problems);
  for (const ListProblem& problem : problems)
    std::fprintf(stderr, "kwplay: %s: %s\n", PrintableText(problem.path).c_str(), PrintableText(problem.reason).c_str());
  if (jobs.empty()) {
    if (problems.empty()) std::fprintf(stderr, "kwplay: no modules to render\n");
    return -1;
  }
  if (options.mode == ConsoleMode::kStems) {
    std::vector<Job> stems;
    for (const Job& job : jobs)
      for (int voice = 1; voice <= 4; ++voice) stems.push_back({job.module, job.name, job.stem, voice});
    jobs = std::move(stems);
  }
  ChooseNames(jobs, Extension(kind));
  std::map<std::pair<dev_t, ino_t>, bool> inputs;
  for (const Job& job : jobs) {
    // A member's archive is an input too: later members are read from it.
    struct stat info {};
    std::string archive, member;
    if (stat(job.module.c_str(), &info) == 0)
      inputs.emplace(std::make_pair(info.st_dev, info.st_ino), false);
    else if (SplitMemberPath(job.module, archive, member) && stat(archive.c_str(), &info) == 0)
      inputs.emplace(std::make_pair(info.st_dev, info.st_ino), true);
  }

  constexpr size_t kMaxWorkers = 64;
  size_t workers = options.jobs > 0 ? static_cast<size_t>(options.jobs) : std::thread::hardware_concurrency();
  workers = std::clamp<size_t>(workers, 1, std::min(jobs.size(), kMaxWorkers));
  Progress progress(jobs.size(), workers);
  Batch batch{options, kind, fs::path(options.output), std::move(jobs), std::move(inputs), {}, {}, {}, {}, {},
              progress, NewFileMode()};
  InterruptCleanup cleanup(isatty(STDERR_FILENO));  // the bar goes too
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
  const size_t failed = batch.failed + problems.size();
  std::printf("%zu written, %zu skipped, %zu failed\n", batch.written.load(), batch.skipped.load(), failed);
  std::fflush(stdout);
  return failed > 0 ? -1 : 0;
}
