// SPDX-License-Identifier: MIT
// Modules kept packed: a compressed single file (gzip, xz, bzip2, zstd ...)
// is the module inside; an archive (zip, 7z, LHA, tar, also compressed) is the
// list of its module members, named "ARCHIVE/MEMBER". Told apart by content,
// never by name, through libarchive. Archives come from anywhere, so every
// read is capped while it inflates, nothing of an archive is written to disk,
// and archives inside archives are not followed.
// Threading: any thread. Each thread keeps its own last archive open, so a
// list read member after member in archive order reads the archive once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ListProblem;

// What an archive may cost. The defaults are the module size limit and the
// caps every program uses; tests and fuzz targets pass smaller ones.
struct ArchiveLimits {
  size_t memberBytes = size_t{64} << 20;  // a member larger than this is not read on
  size_t members = 10000;                 // headers read per archive
  uint64_t totalBytes = uint64_t{1} << 30;  // bytes inflated per archive
};

enum class PackedKind { kNone, kCompressed, kArchive };

// What the bytes are: a compressed single file, an archive, or neither (a
// module, a plain file, an empty or unknown compressed stream).
PackedKind ProbePackedBytes(const unsigned char* data, size_t size);
// The same for the regular file at path (not a regular file: kNone).
PackedKind ProbePackedFile(const char* path);

// Appends the module members of the archive at path, in name order, as
// "path/MEMBER", and a problem for each member that gives no module but says it
// should (named *.kwm and not a module, encrypted), for a damaged archive (once,
// after the good members before the fault), and for a cap reached.
void ListArchiveModules(const std::string& path, std::vector<std::string>& modules,
                        std::vector<ListProblem>& problems, const ArchiveLimits& limits = {});

// Reads one member of the archive at path into a new malloc'd buffer the
// caller frees; null with a one-line reason when the member is missing,
// encrypted, damaged or above the cap, or the file is no archive.
unsigned char* ReadArchiveMember(const std::string& path, const std::string& member, size_t& size,
                                 std::string& reason, const ArchiveLimits& limits = {});

// The start of the reason given for a member above the member cap.
inline constexpr char kTooLargePrefix[] = "larger than ";

// The content of a compressed single file held in memory, as a new malloc'd
// buffer; null with a reason when the bytes are not one, are damaged or
// inflate past the member cap.
unsigned char* InflateCompressed(const unsigned char* data, size_t size, size_t& out, std::string& reason,
                                 const ArchiveLimits& limits = {});

// Splits "ARCHIVE/MEMBER" at the first folder part that is a regular file;
// false when no part of path is one.
bool SplitMemberPath(const std::string& path, std::string& archive, std::string& member);

// Drops what the calling thread keeps open (its last archive).
void CloseArchiveCache();
