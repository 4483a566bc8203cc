// SPDX-License-Identifier: MIT
// Building a list of module files from named files and folders.
#include "kwplay/module_list.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "kwplay/m3u_list.h"
#include "kwplay/module_archive.h"
#include "kwplay/module_probe.h"
#include "kwplay/results.h"

namespace {

struct Walk {
  bool recursive;
  std::vector<std::string>& files;
  std::vector<ListProblem>& problems;
  std::set<std::pair<dev_t, ino_t>> entered;

  // Adds the modules of one folder; false when it could not be read.
  void Folder(const std::string& path, const struct stat& info) {
    if (!entered.insert({info.st_dev, info.st_ino}).second) return;
    DIR* dir = opendir(path.c_str());
    if (!dir) {
      problems.push_back({path, std::strerror(errno)});
      return;
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;  // hidden files, this folder and its parent
      names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    std::vector<std::pair<std::string, struct stat>> subfolders;
    for (const std::string& name : names) {
      std::string full = prefix + name;
      struct stat entry {};
      if (stat(full.c_str(), &entry) != 0) continue;  // vanished or a dangling link
      if (S_ISDIR(entry.st_mode)) {
        if (recursive) subfolders.emplace_back(full, entry);
      } else if (S_ISREG(entry.st_mode) && access(full.c_str(), R_OK) != 0) {
        problems.push_back({full, std::strerror(errno)});  // it may be a module: say why it is left out
      } else if (LooksLikeModule(full.c_str())) {
        files.push_back(full);
      } else if (S_ISREG(entry.st_mode)) {
        Packed(full, name);
      }
    }
    for (auto& [full, entry] : subfolders) Folder(full, entry);
  }

  // A file of a folder that is not a module: a compressed module is one, an
  // archive gives its modules when subfolders are entered, and a file named
  // like a module that is none gets a line, so a batch cannot miss it unsaid.
  void Packed(const std::string& full, const std::string& name) {
    switch (ProbePackedFile(full.c_str())) {
      case PackedKind::kCompressed: files.push_back(full); break;
      case PackedKind::kArchive:
        if (recursive) ListArchiveModules(full, files, problems);
        break;
      case PackedKind::kNone:
        if (name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".kwm") == 0)
          problems.push_back({full, kNotModuleText});
        break;
    }
  }
};

}  // namespace

std::vector<std::string> CollectModuleFiles(const std::vector<std::string>& names, bool recursive,
                                            std::vector<ListProblem>& problems) {
  std::vector<std::string> files;
  Walk walk{recursive, files, problems, {}};
  // One name given by the user or a playlist; true when it is a playlist.
  auto named = [&](const std::string& name) {
    struct stat info {};
    if (stat(name.c_str(), &info) != 0) {
      // An archive's member, as a saved list names it, is taken as it is.
      const int error = errno;
      std::string archive, member;
      if (error == ENOTDIR && SplitMemberPath(name, archive, member)) files.push_back(name);
      else problems.push_back({name, std::strerror(error)});
      return false;
    }
    if (S_ISDIR(info.st_mode)) {
      size_t before = files.size();
      walk.Folder(name, info);
      if (files.size() == before && (problems.empty() || problems.back().path != name))
        problems.push_back({name, "no module files in this folder"});
    } else if (!S_ISREG(info.st_mode)) {
      problems.push_back({name, "not a regular file"});
    } else if (LooksLikeModule(name.c_str())) {
      files.push_back(name);
    } else if (IsM3uFile(name)) {
      return true;
    } else if (ProbePackedFile(name.c_str()) == PackedKind::kArchive) {
      const size_t before = files.size(), said = problems.size();
      ListArchiveModules(name, files, problems);
      if (files.size() == before && problems.size() == said)
        problems.push_back({name, "no module files in this archive"});
    } else {
      // Named files are kept as they are: loading one says what is wrong with it.
      files.push_back(name);
    }
    return false;
  };
  for (const std::string& name : names) {
    if (!named(name)) continue;
    // A playlist: its entries in their order, each reported at its place;
    // playlists it names are not followed.
    std::vector<M3uEntry> entries;
    std::string reason;
    if (!ReadM3uFile(name, entries, reason)) {
      problems.push_back({name, reason});
      continue;
    }
    for (const M3uEntry& entry : entries) {
      if (entry.url) problems.push_back({entry.path, "a URL: only files are played"});
      else if (named(entry.path)) problems.push_back({entry.path, "a playlist inside a playlist is not followed"});
    }
  }
  return files;
}
