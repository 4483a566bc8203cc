// SPDX-License-Identifier: MIT
// The list-building target: the input is a small program that makes a folder
// tree (odd names, nested folders, links to folders and files, loops, dangling
// links, pipes, files that are and are not modules), then names some of it to
// CollectModuleFiles. What comes back must exist, be the module files made
// (named files aside, which are kept as named), and keep the order the list
// promises: each folder's files together, by name, before its subfolders'.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kwplay/module_list.h"
#include "kwplay/module_probe.h"

namespace fs = std::filesystem;

namespace {

void Require(bool ok, const char* what, const std::string& path = "") {
  if (ok) return;
  std::fprintf(stderr, "file_list_fuzzer: %s %s\n", what, path.c_str());
  std::abort();
}

// The bytes of the input, read one at a time; zeros once they run out.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Done() const { return at >= size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
};

// One scratch folder per process, emptied after every input.
const fs::path& ScratchRoot() {
  static const fs::path root = [] {
    fs::path path = fs::temp_directory_path() / ("kwfuzz-list-" + std::to_string(getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
    std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("kwfuzz-list-" + std::to_string(getpid()))); });
    return path;
  }();
  return root;
}

using FileId = std::pair<dev_t, ino_t>;

struct Tree {
  std::string top;                   // the tree's own folder
  std::vector<std::string> folders;  // top first
  std::vector<std::string> files;    // every non-folder made, modules or not
  std::set<FileId> modules;          // the files made as modules
  std::vector<std::string> topModules;  // modules made right in top, not hidden
};

// A name of 1 to 12 bytes, any but '/' and NUL.
std::string Name(Reader& in) {
  std::string name;
  const int length = in.Byte() % 12 + 1;
  for (int i = 0; i < length; ++i) {
    char c = static_cast<char>(in.Byte());
    name += c == '/' ? '_' : c == '\0' ? '\x01' : c;
  }
  if (name == "." || name == "..") name += '_';
  return name;
}

// Nothing there yet, not even a link: a name made twice stays what it was first.
bool IsFree(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) != 0;
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// A module head as LooksLikeModule tells it: at least 512 bytes, a version tag at 26.
std::string ModuleBytes(int kind, size_t size) {
  static const char* const tags[] = {"V.3", "V.2", "ZMQV"};
  std::string bytes(size, '\0');
  bytes.replace(26, std::string(tags[kind % 3]).size(), tags[kind % 3]);
  return bytes;
}

FileId IdOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return {info.st_dev, info.st_ino};
}

void MakeTree(Reader& in, Tree& tree) {
  std::vector<std::string> stack{tree.top};
  for (int op = 0; op < 48 && !in.Done(); ++op) {
    const uint8_t code = in.Byte();
    const std::string& here = stack.back();
    if (code % 8 == 1) {  // up a level
      if (stack.size() > 1) stack.pop_back();
      continue;
    }
    const std::string path = here + "/" + Name(in);
    switch (code % 8) {
      case 0:  // a folder, entered when not too deep
        if (mkdir(path.c_str(), 0700) != 0) break;
        tree.folders.push_back(path);
        if (stack.size() < 5) stack.push_back(path);
        break;
      case 2: {  // a module
        if (!IsFree(path) || !WriteBytes(path, ModuleBytes(code >> 3, code & 0x80 ? 512 : 700))) break;
        tree.files.push_back(path);
        tree.modules.insert(IdOf(path));
        if (stack.size() == 1 && path[here.size() + 1] != '.') tree.topModules.push_back(path);
        break;
      }
      case 3: {  // no module: empty, too short, without a tag
        static const size_t sizes[] = {0, 30, 511, 600};
        const size_t size = sizes[(code >> 3) % 4];
        const std::string bytes = size == 600 ? std::string(600, 'x') : ModuleBytes(0, 511).substr(0, size);
        if (IsFree(path) && WriteBytes(path, bytes)) tree.files.push_back(path);
        break;
      }
      case 4: {  // a link to a folder: one made, an ancestor, or itself through ".."
        const uint8_t pick = in.Byte();
        std::string target = pick % 4 == 0 ? std::string("..") : tree.folders[pick % tree.folders.size()];
        if (symlink(target.c_str(), path.c_str()) == 0) tree.files.push_back(path);
        break;
      }
      case 5: {  // a link to a file made, or to nothing
        const uint8_t pick = in.Byte();
        std::string target =
            tree.files.empty() || pick % 4 == 0 ? here + "/missing" : tree.files[pick % tree.files.size()];
        if (symlink(target.c_str(), path.c_str()) == 0) tree.files.push_back(path);
        break;
      }
      case 6:  // a named pipe: never waited on
        if (mkfifo(path.c_str(), 0600) == 0) tree.files.push_back(path);
        break;
      case 7: {  // a link to itself, or to a link
        std::string target = tree.files.empty() || code & 0x80 ? path : tree.files.back();
        if (symlink(target.c_str(), path.c_str()) == 0) tree.files.push_back(path);
        break;
      }
    }
  }
}

std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string Base(const std::string& path) { return path.substr(path.rfind('/') + 1); }
bool IsUnder(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  const uint8_t flags = in.Byte();
  const bool recursive = flags & 1;
  const int nameCount = 1 + (flags >> 1) % 3;
  std::vector<uint8_t> picks;
  for (int i = 0; i < nameCount; ++i) picks.push_back(in.Byte());

  Tree tree;
  tree.top = (ScratchRoot() / "t").string();
  fs::remove_all(tree.top);
  fs::create_directory(tree.top);
  tree.folders.push_back(tree.top);
  MakeTree(in, tree);

  std::vector<std::string> names;
  std::set<std::string> namedFolders;
  for (uint8_t pick : picks) {
    std::string name;
    switch (pick % 5) {
      case 0: name = tree.top; break;
      case 1: name = tree.folders[(pick >> 3) % tree.folders.size()]; break;
      case 2: name = tree.files.empty() ? tree.top + "/none" : tree.files[(pick >> 3) % tree.files.size()]; break;
      case 3: name = tree.top + "/missing"; break;
      case 4: name = tree.top + "/"; break;
    }
    names.push_back(name);
    std::error_code ec;
    if (fs::is_directory(name, ec)) namedFolders.insert(name.back() == '/' ? name.substr(0, name.size() - 1) : name);
  }

  std::vector<ListProblem> problems;
  const std::vector<std::string> files = CollectModuleFiles(names, recursive, problems);

  const std::set<std::string> named(names.begin(), names.end());
  std::set<std::string> left;  // folders whose files are behind us
  std::string last;            // the folder of the last entry from a folder
  std::vector<std::string> folderOf;  // empty for named files
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& file = files[i];
    struct stat info {};
    Require(stat(file.c_str(), &info) == 0, "an entry does not exist:", file);
    if (named.count(file)) {
      Require(S_ISREG(info.st_mode), "a named entry is not a regular file:", file);
      folderOf.emplace_back();
      continue;
    }
    Require(tree.modules.count({info.st_dev, info.st_ino}) == 1, "an entry is not a module made:", file);
    Require(LooksLikeModule(file.c_str()), "an entry does not look like a module:", file);
    Require(Base(file)[0] != '.', "a hidden file is listed:", file);
    const std::string folder = Folder(file);
    bool underNamed = false;
    for (const std::string& root : namedFolders) underNamed |= folder == root || IsUnder(folder, root);
    Require(underNamed, "an entry is outside the folders named:", file);
    Require(recursive || namedFolders.count(folder), "a subfolder's file without -r:", file);
    // Each folder is read once: its files come together, by name.
    if (!last.empty() && last != folder) left.insert(last);
    Require(!left.count(folder), "a folder's files are split:", file);
    last = folder;
    if (i > 0 && folderOf.back() == folder)
      Require(Base(files[i - 1]) < Base(file), "a folder's files are out of name order:", file);
    folderOf.push_back(folder);
  }
  // With one folder named, its files come before any subfolder's.
  if (names.size() == 1 && namedFolders.size() == 1) {
    for (size_t i = 0; i < files.size(); ++i)
      for (size_t j = i + 1; j < files.size(); ++j)
        Require(!IsUnder(folderOf[i], folderOf[j]), "a subfolder's file before its folder's:", files[j]);
  }
  // The first name the tree's own folder: every module made in it is there.
  if (names[0] == tree.top) {
    const std::set<std::string> listed(files.begin(), files.end());
    for (const std::string& module : tree.topModules)
      Require(listed.count(module) == 1, "a module is missing:", module);
  }
  for (const ListProblem& problem : problems) {
    bool underNamed = false;  // a file or subfolder inside that could not be read
    const std::string folder = Folder(problem.path);
    for (const std::string& root : namedFolders) underNamed |= folder == root || IsUnder(folder, root);
    Require((named.count(problem.path) == 1 || underNamed) && !problem.reason.empty(),
            "a problem that names nothing named:", problem.path);
  }

  fs::remove_all(tree.top);
  return 0;
}
