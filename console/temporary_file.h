// SPDX-License-Identifier: MIT
// Writing a render under a temporary name beside its target and renaming it
// over the target only once it is complete: an interrupt or a failure leaves
// the old file as it was (or no file), never a broken one. --render and
// --render-dir both write this way.
// Threading: a TemporaryFile belongs to one thread at a time; the interrupt
// cleanup sees every temporary file of the process.
#pragma once

#include <sys/types.h>

#include <string>

// Where a file written to `name` really lands: a symbolic link is followed
// (also one pointing at a file not there yet), so a link keeps pointing at
// the new file once it is renamed into place.
std::string ResolveLinks(const std::string& name);

// The folder a path names a file in ("." for a bare name).
std::string FolderOf(const std::string& path);

// The permission bits a new file of this user gets (0666 less the umask).
mode_t NewFileMode();

class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  TemporaryFile(const TemporaryFile&) = delete;
  // Removes the file unless it was put in place.
  ~TemporaryFile();

  // Creates an empty hidden file in `folder` with the permission bits `mode`;
  // false with the system's reason.
  bool Create(const std::string& folder, mode_t mode, std::string& error);
  const std::string& Path() const { return path; }

  enum class Placed { kDone, kNameTaken, kFailed };
  // Syncs the finished file to the disk and renames it to `target`, which it
  // replaces; with `replace` false a file already there stays (kNameTaken)
  // and the temporary one is removed.
  Placed PutInPlace(const std::string& target, bool replace, std::string& error);
  void Remove();

 private:
  std::string path;
  int slot = -1;  // its entry for the interrupt cleanup; -1: none
};

// While one lives, a signal that would end the program (Ctrl-C, SIGTERM,
// SIGHUP, ...) first removes every temporary file that exists and, with
// `eraseLine`, the progress line on standard error; then it ends the program
// as it would have. Signals the program was told to ignore stay ignored.
// One at a time; made and destroyed on the main thread.
class InterruptCleanup {
 public:
  explicit InterruptCleanup(bool eraseLine = false);
  ~InterruptCleanup();
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;
};
