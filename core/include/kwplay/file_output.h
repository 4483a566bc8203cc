// The offline renderer: a file-writing output unit that pulls the render
// callback in device-sized chunks, as fast as the machine allows, and writes
// the exact stream to a WAV (8-bit), FLAC (16-bit) or raw (the device bytes) file.
// Threading: everything runs on the calling thread.
#pragma once

#include <cstddef>
#include <string>

struct sf_private_tag;

enum class FileKind { kUnknown, kWav, kFlac, kRaw };

// By the file name's extension (.wav, .flac, .raw; any case).
FileKind FileKindOf(const std::string& path);

class FileOutput {
 public:
  FileOutput() = default;
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;
  // An output that was opened but not finished is removed: no partial file stays.
  ~FileOutput();

  bool Open(const std::string& path, FileKind kind, std::string& error);
  // Writes whole frames of device bytes (signed 8-bit, left then right).
  bool Write(const signed char* bytes, size_t count, std::string& error);
  bool Finish(std::string& error);

 private:
  void Discard();

  sf_private_tag* file = nullptr;
  std::string path;
  FileKind kind = FileKind::kUnknown;
};

// Pulls `frames` frames through LSoundPlayer::audioCallback in pulls of
// `pullFrames` and writes them. The playing Player must be in `theplayer`,
// started on the pulled output (see audio_output.h).
bool RenderFrames(FileOutput& out, long long frames, int pullFrames, std::string& error);
