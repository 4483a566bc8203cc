// SPDX-License-Identifier: MIT
// Archives and compressed files through libarchive, read with caps.
#include "kwplay/module_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "kwplay/module_list.h"
#include "kwplay/module_probe.h"
#include "kwplay/module_version.h"
#include "kwplay/results.h"

namespace {

bool IsModuleHead(const unsigned char* head, size_t size) {
  return size >= static_cast<size_t>(kModuleHeadBytes) && ReadModuleVersion(head, size) != ModuleVersion::kUnknown;
}

// Named as a module is: a member that is not one says so.
bool NamedAsModule(const std::string& name) {
  return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".kwm") == 0;
}

// A member's name as the lists show it: tar made of "." names every member
// "./NAME", which says nothing; null for none (or nothing left).
const char* MemberName(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  while (name && name[0] == '.' && name[1] == '/') {
    name += 2;
    while (*name == '/') ++name;
  }
  return name && *name ? name : nullptr;
}

std::string Mebibytes(uint64_t bytes) {
  return bytes % (1 << 20) ? std::to_string(bytes) + " bytes" : std::to_string(bytes >> 20) + " MiB";
}

// One pass through an archive, counting what it costs against the limits.
class Reader {
 public:
  explicit Reader(const ArchiveLimits& limits) : limits(limits), a(archive_read_new()) {
    if (!a) return;
    // Only formats and filters libarchive reads itself: none that runs a program.
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_xz(a);
    archive_read_support_filter_lzma(a);
    archive_read_support_filter_lzip(a);
    archive_read_support_filter_zstd(a);
    archive_read_support_filter_compress(a);
    archive_read_support_format_zip(a);
    archive_read_support_format_7zip(a);
    archive_read_support_format_lha(a);
    archive_read_support_format_tar(a);
    archive_read_support_format_raw(a);  // bids last: a compressed single file
  }
  ~Reader() {
    if (a) archive_read_free(a);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool OpenMemory(const unsigned char* data, size_t size) {
    return Opened(a && archive_read_open_memory(a, data, size) == ARCHIVE_OK);
  }
  bool OpenFd(int fd) { return Opened(a && archive_read_open_fd(a, fd, 64 * 1024) == ARCHIVE_OK); }

  // The next header; false at the end, or at a fault or cap (`problem` says which).
  bool Next(archive_entry*& entry) {
    if (started && !Drain()) return false;
    if (headers >= limits.members) {
      problem = "more than " + std::to_string(limits.members) + " members: the rest are not read";
      return false;
    }
    int result = archive_read_next_header(a, &entry);
    if (result == ARCHIVE_EOF) return false;
    if (result < ARCHIVE_WARN) {
      Fault();
      return false;
    }
    started = true;
    current = entry;
    ++headers;
    return true;
  }

  // Up to `want` bytes of the current member; -1 at a fault or cap.
  long Read(unsigned char* buffer, size_t want) {
    size_t done = 0;
    while (done < want) {
      if (inflated >= limits.totalBytes) {
        problem = "stopped after " + Mebibytes(limits.totalBytes) + " inflated";
        return -1;
      }
      const size_t chunk = static_cast<size_t>(std::min<uint64_t>(want - done, limits.totalBytes - inflated));
      la_ssize_t got = archive_read_data(a, buffer + done, chunk);
      if (got < 0) {
        Fault();
        return -1;
      }
      if (got == 0) break;
      done += static_cast<size_t>(got);
      inflated += static_cast<uint64_t>(got);
    }
    return static_cast<long>(done);
  }

  // The whole current member in a malloc'd buffer, grown as it comes and never
  // past the member cap: a header's size is not believed.
  unsigned char* ReadAll(size_t& size, std::string& reason) {
    size_t capacity = 64 * 1024, used = 0;
    auto* image = static_cast<unsigned char*>(std::malloc(capacity));
    if (!image) {
      reason = std::strerror(ENOMEM);
      return nullptr;
    }
    for (;;) {
      if (used == capacity) {
        if (capacity > limits.memberBytes) {
          std::free(image);
          reason = kTooLargePrefix + Mebibytes(limits.memberBytes);
          return nullptr;
        }
        capacity = std::min(capacity * 2, limits.memberBytes + 1);
        auto* grown = static_cast<unsigned char*>(std::realloc(image, capacity));
        if (!grown) {
          std::free(image);
          reason = std::strerror(ENOMEM);
          return nullptr;
        }
        image = grown;
      }
      long got = Read(image + used, capacity - used);
      if (got < 0) {
        std::free(image);
        reason = problem;
        return nullptr;
      }
      if (got == 0) break;
      used += static_cast<size_t>(got);
    }
    size = used;
    return image;
  }

  bool Compressed() const { return archive_filter_count(a) > 1; }
  bool Raw() const { return archive_format(a) == ARCHIVE_FORMAT_RAW; }

  std::string problem;
  bool faultInMember = false;  // the last member read ended in the fault

 private:
  bool Opened(bool ok) {
    if (!ok && a) Fault();
    return ok;
  }
  void Fault() {
    const char* text = archive_error_string(a);
    problem = std::string("damaged: ") + (text ? text : "unreadable");
  }
  // The rest of the current member. Zip, LHA and plain tar skip it with a
  // seek; through a compressed stream or a 7z block it has to be inflated,
  // and that counts.
  bool Drain() {
    const bool seeks = !Compressed() && (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_7ZIP;
    if (seeks || archive_entry_is_encrypted(current)) return true;  // an encrypted member cannot be read: skipped
    unsigned char scratch[16 * 1024];
    long got;
    while ((got = Read(scratch, sizeof scratch)) > 0) {
    }
    faultInMember = got < 0;
    return got == 0;
  }

  ArchiveLimits limits;
  archive* a;
  size_t headers = 0;
  uint64_t inflated = 0;
  bool started = false;
  archive_entry* current = nullptr;
};

// The magic numbers of the single-file compressors: a stream so short or
// damaged that libarchive gives up while opening it is still one of them.
bool CompressedMagic(const unsigned char* head, size_t size) {
  auto starts = [&](const char* magic, size_t length) { return size >= length && std::memcmp(head, magic, length) == 0; };
  const bool bzip2 = starts("BZh", 3) && size > 3 && head[3] >= '1' && head[3] <= '9';
  return starts("\x1f\x8b", 2) || starts("\xfd" "7zXZ", 6) || bzip2 || starts("\x28\xb5\x2f\xfd", 4) ||
         starts("LZIP", 4);
}

PackedKind Kind(Reader& reader) {
  archive_entry* entry = nullptr;
  // A compressed stream cut short may fail before its first header: it is
  // still one, and reading it says what is wrong.
  if (!reader.Next(entry)) return !reader.problem.empty() && reader.Compressed() ? PackedKind::kCompressed : PackedKind::kNone;
  if (!reader.Raw()) return PackedKind::kArchive;
  return reader.Compressed() ? PackedKind::kCompressed : PackedKind::kNone;
}

// An open regular file, not waited on when it is something else.
int OpenRegular(const char* path, struct stat& info) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd == -1) return -1;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// What a thread may keep of members walked past on the way to another, for
// lists that read an archive in another order than it is stored.
constexpr size_t kKeptBytes = size_t{32} << 20;

struct FreeBytes {
  void operator()(unsigned char* bytes) const { std::free(bytes); }
};
struct Kept {
  std::unique_ptr<unsigned char, FreeBytes> image;
  size_t size = 0;
};

// The calling thread's last archive: the members it read whole on its way
// (up to kKeptBytes, each until it is asked for), and the reader left where
// the last member was read. So a list in name order reads an archive once,
// whatever order the archive keeps.
struct Cursor {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
  int fd = -1;
  std::unique_ptr<Reader> reader;
  std::map<std::string, Kept> kept;
  size_t keptBytes = 0;

  void Close() {
    reader.reset();
    if (fd != -1) close(fd);
    fd = -1;
  }
  ~Cursor() { Close(); }
  // Starts over unless `info` is still the same file at the same path.
  void Use(const std::string& other, const struct stat& info) {
    if (path == other && device == info.st_dev && inode == info.st_ino && size == info.st_size &&
        modified.tv_sec == info.st_mtim.tv_sec && modified.tv_nsec == info.st_mtim.tv_nsec)
      return;
    Close();
    kept.clear();
    keptBytes = 0;
    path = other;
    device = info.st_dev;
    inode = info.st_ino;
    size = info.st_size;
    modified = info.st_mtim;
  }
  // Keeps the current member of `from` when it is a module that fits; false at a fault.
  bool Keep(Reader& from, archive_entry* entry, const char* name, const ArchiveLimits& limits) {
    const la_int64_t bytes = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
    if (archive_entry_is_encrypted(entry) || bytes < kModuleHeadBytes ||
        static_cast<uint64_t>(bytes) > kKeptBytes - keptBytes || static_cast<uint64_t>(bytes) > limits.memberBytes ||
        kept.count(name))
      return true;
    Kept keep;
    std::string ignored;
    keep.image.reset(from.ReadAll(keep.size, ignored));
    if (!keep.image) return from.problem.empty();
    if (keep.size <= kKeptBytes - keptBytes && IsModuleHead(keep.image.get(), keep.size)) {
      keptBytes += keep.size;
      kept.emplace(name, std::move(keep));
    }
    return true;
  }
  void Forget() {
    Close();
    kept.clear();
    keptBytes = 0;
    path.clear();
  }
};

thread_local Cursor cursor;

}  // namespace

PackedKind ProbePackedBytes(const unsigned char* data, size_t size) {
  if (IsModuleHead(data, size) || size == 0) return PackedKind::kNone;
  Reader reader(ArchiveLimits{});
  if (!reader.OpenMemory(data, size)) return CompressedMagic(data, size) ? PackedKind::kCompressed : PackedKind::kNone;
  return Kind(reader);
}

PackedKind ProbePackedFile(const char* path) {
  struct stat info {};
  int fd = OpenRegular(path, info);
  if (fd == -1) return PackedKind::kNone;
  unsigned char head[kModuleHeadBytes];
  ssize_t got = pread(fd, head, sizeof head, 0);
  PackedKind kind = PackedKind::kNone;
  if (got > 0 && !IsModuleHead(head, static_cast<size_t>(got))) {
    Reader reader(ArchiveLimits{});
    if (reader.OpenFd(fd)) kind = Kind(reader);
    else if (CompressedMagic(head, static_cast<size_t>(got))) kind = PackedKind::kCompressed;
  }
  close(fd);
  return kind;
}

void ListArchiveModules(const std::string& path, std::vector<std::string>& modules,
                        std::vector<ListProblem>& problems, const ArchiveLimits& limits) {
  struct stat info {};
  int fd = OpenRegular(path.c_str(), info);
  if (fd == -1) {
    problems.push_back({path, std::strerror(errno)});
    return;
  }
  cursor.Use(path, info);
  Reader reader(limits);
  std::vector<std::string> found;
  std::vector<ListProblem> members;
  if (!reader.OpenFd(fd)) {
    reader.problem = "not an archive";
  } else {
    archive_entry* entry = nullptr;
    bool lastFound = false;
    while (reader.Next(entry)) {
      lastFound = false;
      if (reader.Raw()) {
        reader.problem = "not an archive";
        break;
      }
      const char* name = MemberName(entry);
      if (!name || archive_entry_filetype(entry) != AE_IFREG) continue;
      if (archive_entry_is_encrypted(entry)) {
        members.push_back({path + "/" + name, "encrypted, skipped"});
        continue;
      }
      unsigned char head[kModuleHeadBytes];
      long got = reader.Read(head, sizeof head);
      if (got < 0) break;
      if (IsModuleHead(head, static_cast<size_t>(got))) {
        found.emplace_back(name);
        lastFound = true;
        // Read whole now, it need not be found again when the list plays.
        if (!cursor.kept.count(name)) {
          Kept keep;
          std::string ignored;
          const la_int64_t bytes = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
          if (bytes >= got && static_cast<uint64_t>(bytes) <= kKeptBytes - cursor.keptBytes &&
              static_cast<uint64_t>(bytes) <= limits.memberBytes) {
            unsigned char* rest = reader.ReadAll(keep.size, ignored);
            if (!rest) {
              if (reader.problem.empty()) continue;
              found.pop_back();  // cut short: it cannot play
              lastFound = false;
              break;
            }
            keep.image.reset(static_cast<unsigned char*>(std::malloc(static_cast<size_t>(got) + keep.size)));
            if (keep.image) {
              std::memcpy(keep.image.get(), head, static_cast<size_t>(got));
              std::memcpy(keep.image.get() + got, rest, keep.size);
              keep.size += static_cast<size_t>(got);
              if (keep.size <= kKeptBytes - cursor.keptBytes && keep.size <= limits.memberBytes) {
                cursor.keptBytes += keep.size;
                cursor.kept.emplace(name, std::move(keep));
              }
            }
            std::free(rest);
          }
        }
      } else if (NamedAsModule(name)) {
        members.push_back({path + "/" + name, kNotModuleText});
      }
    }
    // A member whose head was good but whose rest is not cannot play.
    if (lastFound && reader.faultInMember) found.pop_back();
  }
  close(fd);
  std::sort(found.begin(), found.end());
  for (const std::string& name : found) modules.push_back(path + "/" + name);
  problems.insert(problems.end(), members.begin(), members.end());
  if (!reader.problem.empty()) problems.push_back({path, reader.problem});
}

unsigned char* ReadArchiveMember(const std::string& path, const std::string& member, size_t& size,
                                 std::string& reason, const ArchiveLimits& limits) {
  struct stat info {};
  int fd = OpenRegular(path.c_str(), info);
  if (fd == -1) {
    reason = std::strerror(errno);
    return nullptr;
  }
  cursor.Use(path, info);
  if (auto found = cursor.kept.find(member); found != cursor.kept.end()) {
    close(fd);
    size = found->second.size;
    cursor.keptBytes -= size;
    unsigned char* image = found->second.image.release();
    cursor.kept.erase(found);
    return image;
  }
  // Forward from where the last read stopped, then once from the start.
  const bool resumed = cursor.reader != nullptr;
  for (int pass = resumed ? 0 : 1; pass < 2; ++pass) {
    if (pass == 1) {
      cursor.Close();
      if (fd == -1) fd = OpenRegular(path.c_str(), info);
      if (fd == -1) {
        reason = std::strerror(errno);
        return nullptr;
      }
      cursor.fd = fd;
      fd = -1;
      cursor.reader = std::make_unique<Reader>(limits);
      if (!cursor.reader->OpenFd(cursor.fd)) {
        reason = cursor.reader->problem;
        cursor.Close();
        return nullptr;
      }
    }
    Reader& reader = *cursor.reader;
    archive_entry* entry = nullptr;
    while (reader.Next(entry)) {
      if (reader.Raw()) {
        reader.problem = "not an archive";  // a compressed file or a plain one: it has no members
        break;
      }
      const char* name = MemberName(entry);
      if (!name || archive_entry_filetype(entry) != AE_IFREG) continue;
      if (member != name) {
        if (!cursor.Keep(reader, entry, name, limits)) break;
        continue;
      }
      if (fd != -1) close(fd);
      if (archive_entry_is_encrypted(entry)) {
        reason = "encrypted, skipped";
        return nullptr;
      }
      unsigned char* image = reader.ReadAll(size, reason);
      if (!image && !reader.problem.empty()) cursor.Close();
      return image;
    }
    reason = reader.problem.empty() ? "no such member in the archive" : reader.problem;
  }
  if (fd != -1) close(fd);
  cursor.Close();
  return nullptr;
}

unsigned char* InflateCompressed(const unsigned char* data, size_t size, size_t& out, std::string& reason,
                                 const ArchiveLimits& limits) {
  Reader reader(limits);
  const bool opened = reader.OpenMemory(data, size);
  if (!opened && CompressedMagic(data, size)) {
    reason = reader.problem;
    return nullptr;
  }
  if (!opened || Kind(reader) != PackedKind::kCompressed) {
    reason = reader.problem.empty() ? "not a compressed file" : reader.problem;
    return nullptr;
  }
  return reader.ReadAll(out, reason);
}

bool SplitMemberPath(const std::string& path, std::string& archive, std::string& member) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string head = path.substr(0, slash);
    struct stat info {};
    if (stat(head.c_str(), &info) != 0) return false;
    if (S_ISREG(info.st_mode)) {
      archive = head;
      member = path.substr(slash + 1);
      return !member.empty();
    }
    if (!S_ISDIR(info.st_mode)) return false;
  }
  return false;
}

void CloseArchiveCache() { cursor.Forget(); }
