// SPDX-License-Identifier: MIT
// Adding files and folders to the list: a worker lists and checks them, and
// the main thread puts the rows in a few at a time, in short turns, so a
// folder of thousands never holds the window.
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "kwplay/m3u_list.h"
#include "kwplay/module_archive.h"
#include "kwplay/module_list.h"
#include "kwplay/module_probe.h"
#include "playlist.h"

// One call of AddPaths. The worker fills `files` and `message`, then sets
// `listed` under addLock; from then on only the main thread touches the job.
struct AddJob {
  std::vector<std::string> paths;  // as given
  AddedCallback added;
  bool subfolders;                 // folders bring the files of their subfolders too
  unsigned generation;
  std::vector<std::string> files;  // what goes into the list, in order
  std::string message;             // about the last path that could not be read
  bool listed = false;             // guarded by addLock
  size_t inserted = 0;             // files already in the list
  std::vector<KwEntry*> entries;   // refs to this job's rows, kept only for `added`
};

namespace {

// Rows go in a few at a time until a turn of the main loop has taken this
// long: the first couple of hundred cost far more than the rest (GTK's list
// view builds widgets for that many), so a count of rows would not bound a turn.
constexpr size_t kRowsPerSplice = 8;
constexpr gint64 kTurnMicros = 4000;

bool IsHidden(const char* name) { return name[0] == '.'; }

gboolean InsertSome(gpointer);

bool Dropped(const AddJob* job) { return job->generation != ThePlaylist().addGeneration.load(); }

// The files of a folder in name order, hidden ones left out; with
// job->subfolders, each subfolder's files where its name sorts. `seen` holds
// the folders already listed (device and inode), so links that lead back
// into a folder list nothing twice.
// A regular file: an archive brings its module members ("ARCHIVE/MEMBER",
// which the reader opens), anything else comes as it is.
void ListFile(AddJob* job, std::string file) {
  if (!LooksLikeModule(file.c_str()) && ProbePackedFile(file.c_str()) == PackedKind::kArchive) {
    std::vector<ListProblem> problems;
    ListArchiveModules(file, job->files, problems);
    if (!problems.empty()) job->message = problems.front().path + ": " + problems.front().reason;
    return;
  }
  job->files.push_back(std::move(file));
}

// A playlist named by the user: what it names, as every program reads it
// (kwplay/module_list.h). What gives no module (a URL, a missing file) is left
// out and told in one line, the first of them with the count of the rest.
void ListPlaylist(AddJob* job, const std::string& file) {
  std::vector<ListProblem> problems;
  std::vector<std::string> files = CollectModuleFiles({file}, false, problems);
  job->files.insert(job->files.end(), files.begin(), files.end());
  if (problems.empty()) return;
  const size_t slash = file.rfind('/');
  const std::string folder = file.substr(0, slash + 1);
  std::string first = problems.front().path;
  if (!folder.empty() && first.compare(0, folder.size(), folder) == 0) first.erase(0, folder.size());
  std::string line = file.substr(slash + 1) + ": ";
  if (problems.size() > 1) line += std::to_string(problems.size()) + " entries left out, the first ";
  job->message = line + first + ": " + problems.front().reason;
}

void ListFolder(AddJob* job, const std::string& path, std::set<std::pair<dev_t, ino_t>>& seen) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second) return;
  GDir* dir = g_dir_open(path.c_str(), 0, nullptr);
  if (!dir) {
    job->message = path + ": cannot read the folder";
    return;
  }
  std::vector<std::string> names;
  while (const char* name = g_dir_read_name(dir))
    if (!IsHidden(name)) names.emplace_back(name);
  g_dir_close(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (Dropped(job)) break;
    std::string file = path + "/" + name;
    if (g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR)) ListFile(job, std::move(file));
    else if (job->subfolders && g_file_test(file.c_str(), G_FILE_TEST_IS_DIR)) ListFolder(job, file, seen);
  }
}

// Regular files as they are, playlists' entries, the files of folders in
// name order (hidden ones left out, and subfolders unless the job asks for them).
void ListJob(gpointer data, gpointer) {
  auto* job = static_cast<AddJob*>(data);
  std::set<std::pair<dev_t, ino_t>> seen;
  for (const std::string& path : job->paths) {
    if (Dropped(job)) break;
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
      ListFolder(job, path, seen);
    } else if (g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
      // Only a playlist named itself is opened: one found in a folder would
      // bring its songs twice.
      if (!LooksLikeModule(path.c_str()) && IsM3uFile(path)) ListPlaylist(job, path);
      else ListFile(job, path);
    } else {
      char* base = g_path_get_basename(path.c_str());
      job->message = std::string(base) + ": Error loading module";
      g_free(base);
    }
  }
  CloseArchiveCache();  // what listing an archive kept stays with the worker thread otherwise
  Playlist& list = ThePlaylist();
  std::lock_guard<std::mutex> hold(list.addLock);
  job->listed = true;
  // Below the redraws' priority: the window paints between two turns.
  if (!list.insertSource) list.insertSource = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, InsertSome, nullptr, nullptr);
}

// The first job, once listed; null when there is none or it is still being listed.
AddJob* ReadyJob() {
  Playlist& list = ThePlaylist();
  std::lock_guard<std::mutex> hold(list.addLock);
  return !list.jobs.empty() && list.jobs.front()->listed ? list.jobs.front() : nullptr;
}

void FinishJob(std::unique_ptr<AddJob> job) {
  int first = -1;
  for (KwEntry* e : job->entries) {
    if (first < 0) first = EntryPosition(e);
    g_object_unref(e);
  }
  if (job->added) job->added(first);
}

gboolean InsertSome(gpointer) {
  Playlist& list = ThePlaylist();
  gint64 end = g_get_monotonic_time() + kTurnMicros;
  while (AddJob* job = ReadyJob()) {
    if (job->inserted == 0 && !job->message.empty()) Say(job->message);
    size_t n = std::min(kRowsPerSplice, job->files.size() - job->inserted);
    std::vector<KwEntry*> rows;
    for (size_t i = 0; i < n; ++i) rows.push_back(NewEntry(job->files[job->inserted + i].c_str()));
    job->inserted += n;
    if (n > 0)
      SpliceEntries(EntryCount(), 0, rows.data(), static_cast<unsigned>(n));
    for (KwEntry* e : rows) {
      MeasureEntry(e);
      if (job->added) job->entries.push_back(e);
      else g_object_unref(e);
    }
    if (job->inserted == job->files.size()) {
      std::unique_ptr<AddJob> done;
      {
        std::lock_guard<std::mutex> hold(list.addLock);
        done.reset(list.jobs.front());
        list.jobs.pop_front();
      }
      FinishJob(std::move(done));
    }
    if (g_get_monotonic_time() >= end) break;
  }
  std::lock_guard<std::mutex> hold(list.addLock);
  if (!list.jobs.empty() && list.jobs.front()->listed) return G_SOURCE_CONTINUE;
  list.insertSource = 0;
  return G_SOURCE_REMOVE;
}

}  // namespace

bool AddPaths(const std::vector<std::string>& paths, AddedCallback added, bool subfolders) {
  Playlist& list = ThePlaylist();
  if (!list.entries) return false;
  bool any = std::any_of(paths.begin(), paths.end(), [](const std::string& p) {
    return g_file_test(p.c_str(), static_cast<GFileTest>(G_FILE_TEST_IS_REGULAR | G_FILE_TEST_IS_DIR));
  });
  auto job = std::make_unique<AddJob>();
  job->paths = paths;
  job->added = added;
  job->subfolders = subfolders;
  job->generation = list.addGeneration.load();
  AddJob* given = job.release();
  {
    std::lock_guard<std::mutex> hold(list.addLock);
    list.jobs.push_back(given);
  }
  if (!list.listers) list.listers = g_thread_pool_new(ListJob, nullptr, 1, FALSE, nullptr);
  g_thread_pool_push(list.listers, given, nullptr);
  return any;
}

bool AddFiles(GListModel* files, AddedCallback added, bool subfolders) {
  std::vector<std::string> paths;
  unsigned n = g_list_model_get_n_items(files);
  bool remote = false;
  for (unsigned i = 0; i < n; ++i) {
    auto* file = static_cast<GFile*>(g_list_model_get_item(files, i));
    if (char* path = g_file_get_path(file)) {
      paths.emplace_back(path);
      g_free(path);
    } else {
      remote = true;
    }
    g_object_unref(file);
  }
  if (remote) Say("Only local files can be played");
  return AddPaths(paths, added, subfolders);
}

bool AddingPaths() { return !ThePlaylist().jobs.empty(); }

void StopAdding() {
  Playlist& list = ThePlaylist();
  list.addGeneration.fetch_add(1);
  // Drops the jobs not started and waits for the one being listed, which
  // stops early.
  if (list.listers) g_thread_pool_free(list.listers, TRUE, TRUE);
  list.listers = nullptr;
  std::lock_guard<std::mutex> hold(list.addLock);
  for (AddJob* job : list.jobs) {
    for (KwEntry* e : job->entries) g_object_unref(e);
    delete job;
  }
  list.jobs.clear();
  if (list.insertSource) g_source_remove(list.insertSource);
  list.insertSource = 0;
}
