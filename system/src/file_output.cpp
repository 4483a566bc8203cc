// SPDX-License-Identifier: MIT
// Writing the device stream to a file through libsndfile, exactly.
#include "kwplay/file_output.h"

#include <FLAC/metadata.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <vector>

#include "kwplay/loudness.h"
#include "kwplay/output_stage.h"
#include "kwplay/player.h"
#include "kwplay/sound_player.h"

FileKind FileKindOf(const std::string& path) {
  auto dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return FileKind::kUnknown;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "wav") return FileKind::kWav;
  if (ext == "flac") return FileKind::kFlac;
  if (ext == "raw") return FileKind::kRaw;
  return FileKind::kUnknown;
}

namespace {

// libsndfile words a failed system call "System error : No space left on
// device.", and a write the FLAC encoder could not make only as its own
// failure; the programs say "cannot write FILE: No space left on device".
// `why`: errno just after the failed call (0 before it).
std::string Reason(std::string text, int why) {
  const std::string prefix = "System error : ";
  if (text.compare(0, prefix.size(), prefix) == 0) {
    text.erase(0, prefix.size());
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
  }
  if (why == ENOSPC || why == EFBIG || why == EDQUOT || why == EIO) return std::strerror(why);
  return text;
}

// Adds the ReplayGain 2.0 track gain and peak to the Vorbis comment of a
// finished FLAC file (libsndfile cannot write them).
bool WriteReplayGain(const std::string& path, const Loudness& loudness, std::string& error) {
  struct Chain {
    FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
    FLAC__Metadata_Iterator* at = FLAC__metadata_iterator_new();
    ~Chain() {
      if (at) FLAC__metadata_iterator_delete(at);
      if (chain) FLAC__metadata_chain_delete(chain);
    }
  } edit;
  if (!edit.chain || !edit.at) {
    error = std::strerror(ENOMEM);
    return false;
  }
  if (!FLAC__metadata_chain_read(edit.chain, path.c_str())) {
    error = FLAC__Metadata_ChainStatusString[FLAC__metadata_chain_status(edit.chain)];
    return false;
  }
  FLAC__metadata_iterator_init(edit.at, edit.chain);
  FLAC__StreamMetadata* comments = nullptr;
  do {
    if (FLAC__metadata_iterator_get_block_type(edit.at) == FLAC__METADATA_TYPE_VORBIS_COMMENT)
      comments = FLAC__metadata_iterator_get_block(edit.at);
  } while (!comments && FLAC__metadata_iterator_next(edit.at));
  if (!comments) {  // after the last block
    comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (!comments || !FLAC__metadata_iterator_insert_block_after(edit.at, comments)) {
      if (comments) FLAC__metadata_object_delete(comments);
      error = std::strerror(ENOMEM);
      return false;
    }
  }
  char gain[32], peak[32];
  std::snprintf(gain, sizeof gain, "%.2f dB", loudness.trackGainDb);
  std::snprintf(peak, sizeof peak, "%.6f", loudness.samplePeak);
  for (auto [name, value] : {std::pair{"REPLAYGAIN_TRACK_GAIN", gain}, std::pair{"REPLAYGAIN_TRACK_PEAK", peak}}) {
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name, value) ||
        !FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, false)) {
      error = std::strerror(ENOMEM);
      return false;
    }
  }
  FLAC__metadata_chain_sort_padding(edit.chain);
  errno = 0;
  if (!FLAC__metadata_chain_write(edit.chain, true, false)) {
    error = errno != 0 ? std::strerror(errno) : FLAC__Metadata_ChainStatusString[FLAC__metadata_chain_status(edit.chain)];
    return false;
  }
  return true;
}

}  // namespace

FileOutput::FileOutput() = default;
FileOutput::~FileOutput() { Discard(); }

void FileOutput::Discard() {
  if (!file) return;
  sf_close(file);
  file = nullptr;
  if (removable) std::remove(path.c_str());
}

bool FileOutput::Open(const std::string& name, FileKind fileKind, std::string& error, long long frames,
                      SampleForm sampleForm, int rate) {
  rf64 = false;
  meter.reset();
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  if (sampleForm != SampleForm::kExact && fileKind == FileKind::kRaw) {
    error = "a raw file holds the exact 8-bit stream only (use .wav or .flac)";
    return false;
  }
  if (sampleForm == SampleForm::kFloat && fileKind == FileKind::kFlac) {
    error = "float samples go to WAV only";
    return false;
  }
  const unsigned long long frameBytes = sampleForm == SampleForm::kExact ? 2 : sampleForm == SampleForm::kPcm16 ? 4 : 8;
  switch (fileKind) {
    case FileKind::kWav:
      // Past the limit the 32-bit sizes would wrap and other programs would
      // see a fraction of the sound; RF64 has room for them.
      rf64 = frames > 0 && frameBytes * static_cast<unsigned long long>(frames) > wavDataLimit;
      info.format = (rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) |
                    (sampleForm == SampleForm::kExact   ? SF_FORMAT_PCM_U8
                     : sampleForm == SampleForm::kPcm16 ? SF_FORMAT_PCM_16
                                                        : SF_FORMAT_FLOAT);
      break;
    case FileKind::kFlac: info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16; break;
    case FileKind::kRaw: info.format = SF_FORMAT_RAW | SF_FORMAT_PCM_S8; break;
    default: error = "unknown output type (use .wav, .flac or .raw)"; return false;
  }
  // The open itself writes the header; when that fails the file it created
  // goes again (one that was there before is left to its owner).
  struct stat before {};
  bool existed = stat(name.c_str(), &before) == 0;
  errno = 0;
  file = sf_open(name.c_str(), SFM_WRITE, &info);
  if (!file) {
    error = Reason(sf_strerror(nullptr), errno);
    if (!existed) std::remove(name.c_str());
    return false;
  }
  path = name;
  // A device or a named pipe written to is never removed, whatever happens.
  removable = !existed || S_ISREG(before.st_mode);
  kind = fileKind;
  form = sampleForm;
  // libsndfile's PEAK chunk of a float file holds the time it was written:
  // without it, the same render gives the same bytes.
  if (form == SampleForm::kFloat) sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  if (form != SampleForm::kExact && kind == FileKind::kFlac && removable) {
    try {
      meter = std::make_unique<LoudnessMeter>(true, rate);
    } catch (const std::bad_alloc&) {
      error = std::strerror(ENOMEM);
      Discard();
      return false;
    }
  }
  return true;
}

void FileOutput::SetTitle(const std::string& title) {
  if (file && form != SampleForm::kExact && !title.empty()) sf_set_string(file, SF_STR_TITLE, title.c_str());
}

bool FileOutput::WriteSamples(const float* samples, size_t count, std::string& error) {
  sf_count_t written = 0;
  errno = 0;
  if (form == SampleForm::kFloat) {
    written = sf_write_float(file, samples, static_cast<sf_count_t>(count));
  } else {
    static thread_local std::vector<short> shorts;
    shorts.resize(count);
    OutputStage::ToS16(samples, shorts.data(), count);
    written = sf_write_short(file, shorts.data(), static_cast<sf_count_t>(count));
  }
  if (written != static_cast<sf_count_t>(count)) {
    error = Reason(sf_strerror(file), errno);
    return false;
  }
  if (meter) meter->Add(samples, count / 2);
  return true;
}

bool FileOutput::Write(const signed char* bytes, size_t count, std::string& error) {
  sf_count_t written = 0;
  errno = 0;
  if (kind == FileKind::kFlac) {
    // 16-bit FLAC: each byte times 256, which reads back exactly.
    static thread_local std::vector<short> shorts;
    shorts.resize(count);
    for (size_t i = 0; i < count; ++i) shorts[i] = static_cast<short>(bytes[i] * 256);
    written = sf_write_short(file, shorts.data(), static_cast<sf_count_t>(count)) ;
  } else if (kind == FileKind::kWav) {
    // 8-bit WAV is unsigned: each device byte + 128, lossless.
    static thread_local std::vector<unsigned char> raw;
    raw.resize(count);
    for (size_t i = 0; i < count; ++i) raw[i] = static_cast<unsigned char>(bytes[i] ^ 0x80);
    written = sf_write_raw(file, raw.data(), static_cast<sf_count_t>(count));
  } else {
    written = sf_write_raw(file, bytes, static_cast<sf_count_t>(count));
  }
  if (written != static_cast<sf_count_t>(count)) {
    error = Reason(sf_strerror(file), errno);
    return false;
  }
  return true;
}

bool FileOutput::Finish(std::string& error) {
  if (!file) return true;
  sf_write_sync(file);
  errno = 0;
  int result = sf_close(file);
  const int why = errno;  // the close's own text would be a bare "System error."
  file = nullptr;
  if (result != 0) {
    error = result == SF_ERR_SYSTEM && why != 0 ? std::strerror(why) : Reason(sf_error_number(result), why);
    if (removable) std::remove(path.c_str());
    return false;
  }
  if (meter && !WriteReplayGain(path, meter->Result(), error)) {
    std::remove(path.c_str());
    return false;
  }
  return true;
}

bool RenderFrames(Player& player, FileOutput& out, long long frames, int pullFrames, std::string& error) {
  // Pulls go into one large block that is written when full.
  constexpr long long kChunkFrames = 32768;
  std::vector<signed char> chunk(2 * kChunkFrames);
  long long filled = 0;
  while (frames > 0) {
    long long pull = std::min<long long>({pullFrames, frames, kChunkFrames - filled});
    LSoundPlayer::audioCallback(player.GetSoundPlayer(), reinterpret_cast<unsigned char*>(chunk.data() + 2 * filled),
                                static_cast<unsigned long>(2 * pull));
    filled += pull;
    frames -= pull;
    if (filled == kChunkFrames || frames == 0) {
      if (!out.Write(chunk.data(), static_cast<size_t>(2 * filled), error)) return false;
      filled = 0;
    }
  }
  return true;
}
