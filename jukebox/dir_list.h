// SPDX-License-Identifier: MIT
// DirList: the names of the regular files (or the module files) in one folder,
// handed out by index.
// Threading: filled once at start-up and read on the GLUT thread only.
#pragma once

#include <string>
#include <vector>

class DirList {
 public:
  DirList() = default;
  virtual ~DirList() = default;

  // Appends the folder's regular files whose names do not begin with ".", in
  // the order the listing gives them; a folder that cannot be read adds nothing.
  void Initialize(const char* folder);
  // As Initialize, but appends only the files LooksLikeModule accepts, the
  // compressed modules, and the module members of archives as
  // "ARCHIVE/MEMBER" (kwplay/module_archive.h), sorted by name (byte order):
  // the listing's own order means nothing to a reader.
  void InitializeModules(const char* folder);
  int GetDirItemCount() const;
  // The name at index brought into range by whole turns of the list; the list
  // must not be empty. Valid until the list changes.
  const char* GetDirItem(int index) const;
  void Add(std::string name);

 private:
  std::vector<std::string> items;
  std::string path;
};
