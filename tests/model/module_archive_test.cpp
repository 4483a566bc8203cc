// SPDX-License-Identifier: MIT
// Modules in archives and compressed files, made with the real tools at test
// time: each member reads back byte for byte as the plain module, and the
// hostile ones (bombs, too many members, traversal names, encryption, nesting,
// cuts) give their lines and stop early.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "kwplay/module_archive.h"
#include "kwplay/module_file.h"
#include "kwplay/module_list.h"
#include "module_builder.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A module with a few KiB of noise, so compressors keep it a few KiB.
std::vector<uint8_t> NoisyModule(const std::string& name, uint32_t seed) {
  kwtest::Sampled sample{"noise", {}};
  for (int i = 0; i < 6000; ++i) {
    seed = seed * 1103515245u + 12345u;
    sample.data.push_back(static_cast<int8_t>(seed >> 16));
  }
  return kwtest::ModuleBuilder().Name(name).AddStep(1, 1, 1, 1).SetSampled(1, sample).Build();
}

// A stored ("-lh0-") LHA archive with a level-0 header for each member,
// as the old archive sites hold them.
std::vector<uint8_t> StoredLha(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members) {
  std::vector<uint8_t> out;
  auto le32 = [&](std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  for (const auto& [name, data] : members) {
    uint16_t crc = 0;  // CRC-16, polynomial 0xA001
    for (uint8_t byte : data) {
      crc ^= byte;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    std::vector<uint8_t> header = {'-', 'l', 'h', '0', '-'};
    le32(header, static_cast<uint32_t>(data.size()));
    le32(header, static_cast<uint32_t>(data.size()));
    le32(header, 0x5A210000);  // a DOS date in 2025
    header.push_back(0x20);    // attribute
    header.push_back(0);       // header level
    header.push_back(static_cast<uint8_t>(name.size()));
    header.insert(header.end(), name.begin(), name.end());
    header.push_back(static_cast<uint8_t>(crc));
    header.push_back(static_cast<uint8_t>(crc >> 8));
    uint8_t sum = 0;
    for (uint8_t byte : header) sum = static_cast<uint8_t>(sum + byte);
    out.push_back(static_cast<uint8_t>(header.size()));
    out.push_back(sum);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), data.begin(), data.end());
  }
  out.push_back(0);
  return out;
}

class ModuleArchiveTest : public kwtest::ScratchFolder {
 protected:
  void SetUp() override {
    fs::create_directory(dir / "in");
    a = NoisyModule("first", 1);
    b = NoisyModule("second", 2);
    kwtest::WriteFileBytes(dir / "in" / "a.kwm", a);
    kwtest::WriteFileBytes(dir / "in" / "b.kwm", b);
    kwtest::WriteFileBytes(dir / "in" / "notes.txt", std::vector<uint8_t>(700, 'x'));
  }
  void TearDown() override { CloseArchiveCache(); }

  void Shell(const std::string& command) {
    int status = -1;
    kwtest::ShellOutput("cd '" + dir.string() + "' && " + command, &status);
    ASSERT_EQ(status, 0) << command;
  }
  std::vector<uint8_t> Read(const std::string& path, std::string* reason = nullptr) {
    size_t size = 0;
    ReadFailure failure;
    int error;
    std::string why;
    unsigned char* image = ReadModuleFile(path.c_str(), size, failure, error, why);
    if (reason) *reason = why;
    if (!image) return {};
    std::vector<uint8_t> bytes(image, image + size);
    std::free(image);
    return bytes;
  }
  // Writes an archive in this process with libarchive: many members, or names no tool writes.
  void WriteZip(const fs::path& path, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members) {
    archive* w = archive_write_new();
    archive_write_set_format_zip(w);
    archive_write_zip_set_compression_store(w);
    ASSERT_EQ(archive_write_open_filename(w, path.c_str()), ARCHIVE_OK);
    archive_entry* entry = archive_entry_new();
    for (const auto& [name, data] : members) {
      archive_entry_clear(entry);
      archive_entry_set_pathname(entry, name.c_str());
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, 0644);
      archive_entry_set_size(entry, static_cast<la_int64_t>(data.size()));
      archive_write_header(w, entry);
      if (!data.empty()) archive_write_data(w, data.data(), data.size());
    }
    archive_entry_free(entry);
    archive_write_close(w);
    archive_write_free(w);
  }

  std::string P(const std::string& relative) const { return (dir / relative).string(); }
  std::vector<uint8_t> a, b;
};

TEST_F(ModuleArchiveTest, EveryToolsArchiveGivesTheModulesByteForByte) {
  struct Case {
    const char* file;
    const char* command;  // run in the scratch folder; the sources are in in/
    bool single;          // a compressed module rather than an archive of two
  };
  const Case cases[] = {
      {"a.kwm.gz", "gzip -c in/a.kwm > a.kwm.gz", true},
      {"a.kwm.xz", "xz -c in/a.kwm > a.kwm.xz", true},
      {"a.kwm.bz2", "bzip2 -c in/a.kwm > a.kwm.bz2", true},
      {"a.kwm.zst", "zstd -q -c in/a.kwm > a.kwm.zst", true},
      {"songs.zip", "cd in && zip -q ../songs.zip b.kwm notes.txt a.kwm", false},
      {"songs.7z", "bsdtar --format 7zip -cf songs.7z -C in b.kwm a.kwm notes.txt", false},
      {"songs.tar", "tar -cf songs.tar -C in b.kwm notes.txt a.kwm", false},
      {"songs.tar.xz", "tar -cJf songs.tar.xz -C in b.kwm a.kwm", false},
      {"songs.lzh", "", false},
      {"named-anything", "cd in && zip -q ../named.zip b.kwm a.kwm && mv ../named.zip ../named-anything", false},
  };
  kwtest::WriteFileBytes(dir / "songs.lzh", StoredLha({{"b.kwm", b}, {"a.kwm", a}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (*c.command) Shell(c.command);
    std::vector<ListProblem> problems;
    const std::vector<std::string> files = CollectModuleFiles({P(c.file)}, false, problems);
    EXPECT_TRUE(problems.empty()) << problems.front().reason;
    if (c.single) {
      ASSERT_EQ(files, std::vector<std::string>{P(c.file)});
      EXPECT_EQ(Read(files[0]), a);
      continue;
    }
    ASSERT_EQ(files, (std::vector<std::string>{P(c.file) + "/a.kwm", P(c.file) + "/b.kwm"})) << "name order";
    EXPECT_EQ(Read(files[0]), a);
    EXPECT_EQ(Read(files[1]), b);
    EXPECT_EQ(Read(files[0]), a) << "read again after the archive's last member";
  }
  std::vector<ListProblem> problems;
  EXPECT_EQ(CollectModuleFiles({dir.string()}, false, problems),
            (std::vector<std::string>{P("a.kwm.bz2"), P("a.kwm.gz"), P("a.kwm.xz"), P("a.kwm.zst")}))
      << "a folder's compressed modules are modules; its archives wait for -r";
  EXPECT_EQ(CollectModuleFiles({dir.string()}, true, problems).size(), 4u + 6 * 2 + 2) << "-r descends into archives";
}

TEST_F(ModuleArchiveTest, HostileArchivesGiveTheirLinesAndStopEarly) {
  // Inflating past the member cap stops there, whatever the header says.
  Shell("{ cat in/a.kwm; head -c 70M /dev/zero; } | gzip -1 > big.kwm.gz");
  std::string reason;
  EXPECT_TRUE(Read(P("big.kwm.gz"), &reason).empty());
  EXPECT_EQ(reason, "larger than 64 MiB");

  // Too many members: the first 10,000 headers are read, then a line.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> many(100000);
  for (size_t i = 0; i < many.size(); ++i) many[i].first = "m" + std::to_string(i);
  many[5].second = a;
  WriteZip(dir / "many.zip", many);
  // Names no tool would write, kept whole for reading and never used as paths here.
  WriteZip(dir / "names.zip", {{"../../up.kwm", a}, {"/root.kwm", b}, {"dir/", {}}});
  Shell("cd in && zip -q -P secret ../locked.zip a.kwm b.kwm");
  Shell("cd in && gzip -k a.kwm && zip -q ../inner.zip a.kwm.gz && cd .. && zip -q nested.zip inner.zip in/a.kwm.gz");
  Shell("cp in/notes.txt in/broken.kwm && cd in && zip -q ../broken.zip broken.kwm b.kwm");
  // Large enough that the cut lies past the first block libarchive inflates.
  Shell("{ cat in/b.kwm; head -c 300000 /dev/urandom; } > in/big.kwm && tar -czf cut.tgz -C in a.kwm big.kwm && "
        "truncate -s $(( $(stat -c %s cut.tgz) * 3 / 4 )) cut.tgz");

  struct Case {
    const char* file;
    std::vector<std::string> members;
    std::vector<std::string> lines;  // "PATH: reason", PATH relative to the scratch folder
  };
  const Case cases[] = {
      {"many.zip", {"many.zip/m5"}, {"many.zip: more than 10000 members: the rest are not read"}},
      {"names.zip", {"names.zip/../../up.kwm", "names.zip//root.kwm"}, {}},
      {"locked.zip", {}, {"locked.zip/a.kwm: encrypted, skipped", "locked.zip/b.kwm: encrypted, skipped"}},
      {"nested.zip", {}, {"nested.zip: no module files in this archive"}},
      {"broken.zip", {"broken.zip/b.kwm"}, {"broken.zip/broken.kwm: Not a recognized module format"}},
      {"cut.tgz", {"cut.tgz/a.kwm"}, {"cut.tgz: damaged: "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<ListProblem> problems;
    std::vector<std::string> expected;
    for (const std::string& m : c.members) expected.push_back(P(m));
    EXPECT_EQ(CollectModuleFiles({P(c.file)}, false, problems), expected);
    ASSERT_EQ(problems.size(), c.lines.size());
    for (size_t i = 0; i < problems.size(); ++i) {
      const std::string line = problems[i].path + ": " + problems[i].reason;
      EXPECT_EQ(line.rfind(P(c.lines[i]), 0), 0u) << line;
    }
  }
  EXPECT_EQ(Read(P("names.zip/../../up.kwm")), a);
  EXPECT_EQ(Read(P("cut.tgz/a.kwm")), a) << "the member before the fault plays";
  EXPECT_TRUE(Read(P("cut.tgz/big.kwm"), &reason).empty());
  EXPECT_EQ(reason.rfind("damaged: ", 0), 0u) << reason;
  EXPECT_TRUE(Read(P("locked.zip/a.kwm"), &reason).empty());
  EXPECT_EQ(reason, "encrypted, skipped");
  EXPECT_TRUE(Read(P("songs.zip/a.kwm"), &reason).empty()) << "no such archive";

  // The bytes inflated per archive are capped too.
  ArchiveLimits small;
  small.totalBytes = 4096;
  std::vector<std::string> modules;
  std::vector<ListProblem> problems;
  ListArchiveModules(P("cut.tgz"), modules, problems, small);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].reason.rfind("stopped after", 0), 0u) << problems[0].reason;

  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(std::count(left.begin(), left.end(), "up.kwm"), 0) << "nothing is written from an archive";
}

}  // namespace
