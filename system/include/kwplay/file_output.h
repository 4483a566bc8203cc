// SPDX-License-Identifier: MIT
// The offline renderer: a file-writing output unit that pulls the render
// callback in device-sized chunks, as fast as the machine allows, and writes
// the exact stream to a WAV (8-bit), FLAC (16-bit) or raw (the device bytes) file.
// A WAV whose sizes would not fit its 32-bit fields is written as RF64, the
// same sample bytes under a header with 64-bit sizes.
// The output stage's sound (kwplay/output_stage.h) goes to 16-bit WAV or FLAC,
// or 32-bit float WAV, with the song's name as the title and, in FLAC, the
// file's own ReplayGain 2.0 track gain and peak (REPLAYGAIN_TRACK_GAIN/PEAK).
// Threading: everything runs on the calling thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct sf_private_tag;

enum class FileKind { kUnknown, kWav, kFlac, kRaw };
// What a file holds: the exact stream's bytes (8-bit WAV, 16-bit FLAC, raw
// device bytes), or the output stage's samples as 16-bit or 32-bit float.
enum class SampleForm { kExact, kPcm16, kFloat };

class LoudnessMeter;
// By the file name's extension (.wav, .flac, .raw; any case).
FileKind FileKindOf(const std::string& path);

class FileOutput {
 public:
  FileOutput();
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;
  // An output that was opened but not finished is removed: no partial file
  // stays (a device or a named pipe is left alone).
  ~FileOutput();

  // `frames`: how many frames will be written, when known (negative: not
  // known; a WAV is then plain). A WAV with more data bytes than the WAV limit
  // is opened as RF64.
  // A raw file holds the exact form only, a float one is WAV only. `rate`
  // (Hz) is the header's; the samples written must be of that rate.
  bool Open(const std::string& path, FileKind kind, std::string& error, long long frames = -1,
            SampleForm form = SampleForm::kExact, int rate = 44100);
  // The most data bytes a plain WAV holds: its RIFF size, 36 header bytes
  // more, must fit 32 bits. Lowered by tests, which cannot write 4 GiB.
  static constexpr unsigned long long kWavDataLimit = 0xFFFFFFFFull - 36;
  void SetWavDataLimit(unsigned long long bytes) { wavDataLimit = bytes; }
  bool IsRF64() const { return rf64; }
  // Writes whole frames of device bytes (signed 8-bit, left then right).
  bool Write(const signed char* bytes, size_t count, std::string& error);
  // A file of the 16-bit or float form: the title, after Open and before any Write.
  void SetTitle(const std::string& title);
  // Writes whole frames of the output stage's samples (16-bit: rounded and clamped).
  bool WriteSamples(const float* samples, size_t count, std::string& error);
  bool Finish(std::string& error);

 private:
  void Discard();

  sf_private_tag* file = nullptr;
  std::string path;
  FileKind kind = FileKind::kUnknown;
  SampleForm form = SampleForm::kExact;
  std::unique_ptr<LoudnessMeter> meter;  // a FLAC of the stage's sound: its ReplayGain tags
  unsigned long long wavDataLimit = kWavDataLimit;
  bool rf64 = false;
  bool removable = false;  // a regular file: removed when it cannot be finished
};

class Player;

// Pulls `frames` frames of the player's stream through its sound player's
// render callback in pulls of `pullFrames` and writes them. The player must
// have been started on the pulled output (see audio_output.h).
bool RenderFrames(Player& player, FileOutput& out, long long frames, int pullFrames, std::string& error);
