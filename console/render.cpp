// SPDX-License-Identifier: MIT
// kwplay --render: plays a module into a file, or onto standard output,
// instead of the audio device. A file is complete or not there: it is
// written under a temporary name and renamed into place at the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console_options.h"
#include "kwplay/file_output.h"
#include "kwplay/module_archive.h"
#include "kwplay/module_list.h"
#include "kwplay/module_probe.h"
#include "kwplay/output_stage.h"
#include "kwplay/printable_text.h"
#include "kwplay/song_stream.h"
#include "module_image.h"
#include "render_span.h"
#include "temporary_file.h"

namespace {

// The message names files: printed with their control characters made visible.
int Fail(const std::string& message) {
  std::fprintf(stderr, "kwplay: %s\n", PrintableText(message).c_str());
  return -1;
}

bool WriteAll(int fd, const void* data, size_t size, std::string& error) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::strerror(n < 0 ? errno : EIO);
      return false;
    }
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void Le32(unsigned char* at, unsigned long value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The 44-byte header libsndfile writes for an 8-bit stereo WAV of known size,
// so a pipe, which cannot be rewound to finish a header, gets the same bytes.
void WavHeader(unsigned char header[44], unsigned long dataBytes) {
  std::memcpy(header, "RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\0\0\0\0\0\0\0\0\x02\0\x08\0data\0\0\0\0", 44);
  Le32(header + 4, 36 + dataBytes);
  Le32(header + 24, kFramesPerSecond);
  Le32(header + 28, 2 * kFramesPerSecond);
  Le32(header + 40, dataBytes);
}

// WAV (plain) and raw bytes go out as they are rendered.
bool StreamToStandardOutput(SongRenderer& renderer, const RenderSpan& span, FileKind kind, std::string& error) {
  if (kind == FileKind::kWav) {
    unsigned char header[44];
    WavHeader(header, static_cast<unsigned long>(2 * span.frames));
    if (!WriteAll(STDOUT_FILENO, header, sizeof header, error)) return false;
  }
  std::vector<unsigned char> bytes;
  return RenderSpanTo(renderer, span, [&](const signed char* data, size_t count) {
    if (kind == FileKind::kRaw) return WriteAll(STDOUT_FILENO, data, count, error);
    bytes.resize(count);  // 8-bit WAV is unsigned: each device byte + 128
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(data[i] ^ 0x80);
    return WriteAll(STDOUT_FILENO, bytes.data(), count, error);
  });
}

// The listening options of a render: the stage (null for the exact stream)
// and the form and title of the file's samples.
struct Listening {
  OutputStage* stage = nullptr;
  SampleForm form = SampleForm::kExact;
  int rate = 44100;  // Hz: another resamples after the stage
  std::string title;
};

bool RenderToFile(SongRenderer& renderer, const RenderSpan& span, const std::string& path, FileKind kind,
                  const Listening& listening, std::string& error) {
  FileOutput out;
  if (!out.Open(path, kind, error, OutputFrames(span.frames, listening.rate), listening.form, listening.rate))
    return false;
  out.SetTitle(listening.title);
  return RenderSpanToFile(renderer, span, out, listening.stage, error, nullptr, listening.rate) && out.Finish(error);
}

// FLAC and RF64 finish their headers only at the end: they are made in a
// temporary file and then copied, so the pipe gets what the file would hold.
bool CopyThroughTemporaryFile(SongRenderer& renderer, const RenderSpan& span, FileKind kind,
                              const Listening& listening, std::string& error) {
  const char* folder = std::getenv("TMPDIR");
  TemporaryFile temporary;
  if (!temporary.Create(folder && *folder ? folder : "/tmp", 0600, error)) {
    error = "cannot make a temporary file: " + error;
    return false;
  }
  if (!RenderToFile(renderer, span, temporary.Path(), kind, listening, error)) return false;
  int fd = ::open(temporary.Path().c_str(), O_RDONLY);
  temporary.Remove();
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = std::strerror(errno);
    if (n <= 0 || !WriteAll(STDOUT_FILENO, buffer.data(), static_cast<size_t>(n), error)) {
      ok = n == 0;
      break;
    }
  }
  ::close(fd);
  return ok;
}

// A file is made beside the file `name` stands for (through its links) under
// a temporary name and renamed over it once complete, so the old file stays
// until then. A device or a named pipe (/dev/stdout too) cannot be replaced:
// it gets the sound itself.
bool RenderToTarget(SongRenderer& renderer, const RenderSpan& span, const std::string& name, FileKind kind,
                    const Listening& listening, std::string& error) {
  struct stat there {};
  const bool exists = stat(name.c_str(), &there) == 0;
  if (exists && !S_ISREG(there.st_mode)) return RenderToFile(renderer, span, name, kind, listening, error);
  const std::string target = ResolveLinks(name);
  TemporaryFile temporary;
  // A file replaced keeps its permissions, as one written over would.
  if (!temporary.Create(FolderOf(target), exists ? there.st_mode & 07777 : NewFileMode(), error)) return false;
  return RenderToFile(renderer, span, temporary.Path(), kind, listening, error) &&
         temporary.PutInPlace(target, true, error) == TemporaryFile::Placed::kDone;
}

// The module a render reads: the one named, or the only module of a named
// archive, as ARCHIVE/MEMBER. An archive of several asks for one of them by
// name. The archive's problems (a member named like a module that is none,
// damage) get their lines and set `problems`; false when there is nothing to render.
bool ChooseModule(const std::string& named, std::string& module, bool& problems) {
  module = named;
  if (LooksLikeModule(named.c_str()) || ProbePackedFile(named.c_str()) != PackedKind::kArchive) return true;
  std::vector<ListProblem> said;
  const std::vector<std::string> modules = CollectModuleFiles({named}, false, said);
  for (const ListProblem& problem : said) Fail(problem.path + ": " + problem.reason);
  problems = !said.empty();
  if (modules.size() > 1)
    Fail(named + ": " + std::to_string(modules.size()) + " modules in this archive; --render takes one: name it as " +
         named + "/MEMBER (--info lists them) or use --render-dir");
  if (modules.size() != 1) return false;
  module = modules.front();
  return true;
}

// The file a module is read from, or for an archive member its archive (`packed`).
bool InputFile(const std::string& module, struct stat& info, bool& packed) {
  packed = false;
  if (stat(module.c_str(), &info) == 0) return true;
  std::string archive, member;
  packed = SplitMemberPath(module, archive, member);
  return packed && stat(archive.c_str(), &info) == 0;
}

}  // namespace

int RenderMain(const ConsoleOptions& options) {
  const bool toStandardOutput = options.output == "-";
  FileKind kind = FileKind::kUnknown;
  std::string error;
  if (!ChooseOutputKind(options, options.output, kind, error)) return Fail(error);
  if (toStandardOutput && isatty(STDOUT_FILENO))
    return Fail("will not write sound to a terminal: send standard output to a file or a pipe");
  std::string module;
  bool problems = false;
  if (!ChooseModule(options.module, module, problems)) return -1;
  // Checked before anything is read or written: a render never replaces its
  // own module (also through a link or under another name of the same file),
  // nor the archive it comes from.
  struct stat output {}, input {};
  if (!toStandardOutput && stat(options.output.c_str(), &output) == 0) {
    bool packed = false;
    if (InputFile(module, input, packed) && input.st_dev == output.st_dev && input.st_ino == output.st_ino)
      return Fail("cannot write " + options.output + ": it " + (packed ? "holds" : "is") + " the module being rendered");
    if (S_ISDIR(output.st_mode)) return Fail("cannot write " + options.output + ": " + std::strerror(EISDIR));
  }
  unsigned char* bytes = nullptr;
  size_t size = 0;
  if (!LoadModuleImage(module, bytes, size, error)) return Fail(error);
  std::unique_ptr<unsigned char, decltype(&std::free)> image(bytes, &std::free);

  Listening listening;
  std::unique_ptr<OutputStage> stage;
  listening.form = FormOf(options);
  listening.rate = options.rate;
  if (listening.form != SampleForm::kExact) {
    stage = std::make_unique<OutputStage>();
    if (!SetUpStage(options, bytes, size, *stage, error)) return Fail(module + ": " + error);
    listening.stage = stage.get();
  }
  SongRenderer renderer(bytes, size);
  if (StartResult started = renderer.Start(); started != StartResult::kPlaying)
    return Fail(started == StartResult::kNotModule ? module + ": " + kNotModuleText : kNoMemoryText);
  renderer.GetPlayer().SetMuteMask(options.muteMask);
  listening.title = SongTitle(renderer.GetModule());
  RenderSpan span;
  if (!FindRenderSpan(options, renderer.GetModule(), span, error)) return Fail(module + ": " + error);

  const std::string shown = toStandardOutput ? "standard output" : options.output;
  InterruptCleanup cleanup;  // an interrupted render leaves no temporary file
  bool ok;
  if (!toStandardOutput)
    ok = RenderToTarget(renderer, span, options.output, kind, listening, error);
  else if (!listening.stage && (kind == FileKind::kRaw || (kind == FileKind::kWav && 2ull * static_cast<unsigned long long>(
                                                                                         span.frames) <= FileOutput::kWavDataLimit)))
    ok = StreamToStandardOutput(renderer, span, kind, error);
  else
    ok = CopyThroughTemporaryFile(renderer, span, kind, listening, error);
  if (!ok) return Fail("cannot write " + shown + ": " + error);
  return problems ? -1 : 0;  // the archive's problems had their lines
}
