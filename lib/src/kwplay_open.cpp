// SPDX-License-Identifier: MIT
// Opening and closing songs, the version, error texts and the module's details.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kwplay/module_extent.h"
#ifdef KW_PACKED_FILES
#include "kwplay/module_archive.h"
#endif
#include "kwplay/module_version.h"
#include "kwplay/results.h"
#include "kwplay/song_details.h"
#include "song_handle.h"

static_assert(KWPLAY_VERSION_MAJOR == KW_PROJECT_VERSION_MAJOR && KWPLAY_VERSION_MINOR == KW_PROJECT_VERSION_MINOR &&
                  KWPLAY_VERSION_PATCH == KW_PROJECT_VERSION_PATCH,
              "the header's version macros must follow the project's version");

#ifdef __EMSCRIPTEN__
// web/kwplay.js reads the fields by these offsets.
static_assert(sizeof(kwplay_instrument) == 60 && offsetof(kwplay_instrument, length) == 36,
              "kwplay.js's kInstrument must follow kwplay_instrument's layout");
#endif

namespace {

int StoreError(int* error, int code) {
  if (error) *error = code;
  return code;
}

kwplay_song* Refuse(int* error, int code) {
  StoreError(error, code);
  return nullptr;
}

// The engine's answers as the library's error codes, which its callers keep.
int ErrorCode(DetailsResult result) {
  switch (result) {
    case DetailsResult::kRead: return KWPLAY_OK;
    case DetailsResult::kTruncated: return KWPLAY_ERROR_TRUNCATED;
    case DetailsResult::kNotModule: return KWPLAY_ERROR_NOT_MODULE;
    case DetailsResult::kNoMemory: break;
  }
  return KWPLAY_ERROR_MEMORY;
}
int ErrorCode(StartResult result) {
  switch (result) {
    case StartResult::kPlaying: return KWPLAY_OK;
    case StartResult::kNotModule: return KWPLAY_ERROR_NOT_MODULE;
    case StartResult::kNoOutput:  // a detached renderer opens no output
    case StartResult::kNoSoundPlayer: break;
  }
  return KWPLAY_ERROR_MEMORY;
}

ImagePtr NewImage(size_t size) { return ImagePtr(static_cast<unsigned char*>(std::malloc(size ? size : 1))); }

// The details come from the file as it is; a module cut short only in its
// synth tables or samples then plays with the missing bytes as silence, as the
// console player plays it, and one cut before that cannot play.
kwplay_song* Open(ImagePtr image, size_t size, int* error) {
  try {
    SongDetails details;
    if (DetailsResult read = ReadSongDetails(image.get(), size, details); read != DetailsResult::kRead)
      return Refuse(error, ErrorCode(read));
    unsigned char* bytes = image.release();
    ImageCheck check = CompleteModuleImage(bytes, size);
    image.reset(bytes);
    if (check.state == ImageState::kTruncated) return Refuse(error, KWPLAY_ERROR_MEMORY);  // it could not grow
    std::unique_ptr<kwplay_song> song(new kwplay_song(std::move(image), size, details));
    if (StartResult started = song->renderer.Start(); started != StartResult::kPlaying)
      return Refuse(error, ErrorCode(started));
    StoreError(error, KWPLAY_OK);
    return song.release();
  } catch (...) {
    StoreError(error, KWPLAY_ERROR_MEMORY);
    return nullptr;
  }
}

// The head and step list as Module::Init reads them: the version tag, a step
// count that is not 0, and the step list whole. The answer is the probe's.
constexpr size_t kHeadBytes = 512;

int64_t ProbeHead(const unsigned char* head, size_t size) {
  if (size < 30) {
    // The tag may still be coming: refuse only bytes that no tag starts with.
    if (size <= 26) return kHeadBytes;
    for (const char* tag : {"ZMQV", "V.3", "V.2"})
      if (std::memcmp(head + 26, tag, std::min(size - 26, std::strlen(tag))) == 0) return kHeadBytes;
    return KWPLAY_ERROR_NOT_MODULE;
  }
  if (ReadModuleVersion(head, size) == ModuleVersion::kUnknown) return KWPLAY_ERROR_NOT_MODULE;
  if (size < 32) return kHeadBytes;
  ModuleExtent extent = MeasureModuleExtent(head, size);
  if (!extent.isModule) return KWPLAY_ERROR_NOT_MODULE;  // no steps
  size_t whole = kHeadBytes + 16 * size_t{static_cast<unsigned>(head[30] << 8 | head[31])};
  return size < whole ? static_cast<int64_t>(whole) : KWPLAY_OK;
}

// Reads the caller's input into a growing image: up to `known` bytes when the
// size is known, else until the input ends, past the cap only to tell that it
// is too large. Stops once the probe refuses the head.
int ReadCallbacks(kwplay_read_callback read, int64_t known, void* user, ImagePtr& image, size_t& size) {
  size_t capacity = known >= 0 ? static_cast<size_t>(known) : 64 * 1024;
  const size_t limit = known >= 0 ? static_cast<size_t>(known) : size_t{KWPLAY_MAX_MODULE_BYTES} + 1;
  image = NewImage(capacity);
  if (!image) return KWPLAY_ERROR_MEMORY;
  size = 0;
  int64_t probed = kHeadBytes;  // the bytes the probe asks for before its next answer
  while (size < limit) {
    if (size == capacity) {
      capacity = std::min(limit, 2 * capacity);
      auto* grown = static_cast<unsigned char*>(std::realloc(image.get(), capacity));
      if (!grown) return KWPLAY_ERROR_MEMORY;
      image.release();
      image.reset(grown);
    }
    int64_t got = read(user, image.get() + size, capacity - size);
    if (got < 0 || static_cast<uint64_t>(got) > capacity - size) return KWPLAY_ERROR_FILE;
    if (got == 0) break;
    size += static_cast<size_t>(got);
    if (probed > 0 && size >= static_cast<size_t>(probed)) {
      probed = ProbeHead(image.get(), size);
      if (probed == KWPLAY_ERROR_NOT_MODULE) return KWPLAY_ERROR_NOT_MODULE;
    }
  }
  if (known >= 0 && size < static_cast<size_t>(known)) return KWPLAY_ERROR_FILE;  // ended before its size
  if (size > KWPLAY_MAX_MODULE_BYTES) return KWPLAY_ERROR_TOO_LARGE;
  return KWPLAY_OK;
}

}  // namespace

int64_t kwplay_song::EndFrame() const {
  return passes == 0 ? INT64_MAX : static_cast<int64_t>(passes) * details.frames;
}

extern "C" {

int kwplay_version(void) { return KWPLAY_VERSION_NUMBER; }

const char* kwplay_version_string(void) { return KWPLAY_VERSION_STRING; }

const char* kwplay_error_message(int code) {
  switch (code) {
    case KWPLAY_OK: return "no error";
    case KWPLAY_ERROR_ARGUMENT: return "invalid argument";
    case KWPLAY_ERROR_NOT_MODULE: return "not a recognized module format";
    case KWPLAY_ERROR_MEMORY: return "out of memory";
    case KWPLAY_ERROR_FILE: return "cannot read the file";
    case KWPLAY_ERROR_TOO_LARGE: return "the module is too large";
    case KWPLAY_ERROR_TRUNCATED: return "the module is truncated before its sound data";
    case KWPLAY_ERROR_STAGE_ON: return "the 8-bit stream cannot carry the output stage: render 16-bit or float";
    case KWPLAY_ERROR_UNAVAILABLE: return "not available in this build of the library";
    default: return "unknown error";
  }
}

kwplay_song* kwplay_open_memory(const void* data, size_t size, int* error) {
  if (!data) return Refuse(error, KWPLAY_ERROR_ARGUMENT);
  if (size > KWPLAY_MAX_MODULE_BYTES) return Refuse(error, KWPLAY_ERROR_TOO_LARGE);
  ImagePtr image = NewImage(size);
  if (!image) return Refuse(error, KWPLAY_ERROR_MEMORY);
  if (size) std::memcpy(image.get(), data, size);
  return Open(std::move(image), size, error);
}

kwplay_song* kwplay_open_file(const char* path, int* error) {
  if (!path) return Refuse(error, KWPLAY_ERROR_ARGUMENT);
  // Non-blocking, so a named pipe or a device cannot hold the caller up; only
  // regular files are read.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd == -1) return Refuse(error, KWPLAY_ERROR_FILE);
  struct stat info {};
  int code = KWPLAY_OK;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) code = KWPLAY_ERROR_FILE;
  else if (info.st_size > KWPLAY_MAX_MODULE_BYTES) code = KWPLAY_ERROR_TOO_LARGE;
  size_t size = code == KWPLAY_OK ? static_cast<size_t>(info.st_size) : 0;
  ImagePtr image;
  if (code == KWPLAY_OK) {
    image = NewImage(size);
    if (!image) code = KWPLAY_ERROR_MEMORY;
  }
  for (size_t done = 0; code == KWPLAY_OK && done < size;) {
    ssize_t got = read(fd, image.get() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) code = KWPLAY_ERROR_FILE;  // an error, or the file shrank
    else done += static_cast<size_t>(got);
  }
  close(fd);
  if (code != KWPLAY_OK) return Refuse(error, code);
#ifdef KW_PACKED_FILES
  // A compressed module (gzip, xz, bzip2, zstd ...) opens as the module inside;
  // a module is never taken for one.
  if (ReadModuleVersion(image.get(), size) == ModuleVersion::kUnknown &&
      ProbePackedBytes(image.get(), size) == PackedKind::kCompressed) {
    std::string reason;
    size_t inflated = 0;
    ImagePtr inner(InflateCompressed(image.get(), size, inflated, reason));
    if (!inner)
      return Refuse(error, reason.rfind(kTooLargePrefix, 0) == 0 ? KWPLAY_ERROR_TOO_LARGE : KWPLAY_ERROR_FILE);
    return Open(std::move(inner), inflated, error);
  }
#endif
  return Open(std::move(image), size, error);
}

int64_t kwplay_probe(const void* head, size_t size) {
  if (!head && size) return KWPLAY_ERROR_ARGUMENT;
  static const unsigned char none = 0;
  return ProbeHead(head ? static_cast<const unsigned char*>(head) : &none, head ? size : 0);
}

kwplay_song* kwplay_open_callbacks(kwplay_read_callback read, kwplay_seek_callback seek, kwplay_size_callback size,
                                   void* user, int* error) {
  if (!read) return Refuse(error, KWPLAY_ERROR_ARGUMENT);
  int64_t known = size ? size(user) : -1;
  if (known > KWPLAY_MAX_MODULE_BYTES) return Refuse(error, KWPLAY_ERROR_TOO_LARGE);
  if (seek && seek(user, 0) < 0) return Refuse(error, KWPLAY_ERROR_FILE);
  ImagePtr image;
  size_t got = 0;
  if (int code = ReadCallbacks(read, known < 0 ? -1 : known, user, image, got); code != KWPLAY_OK)
    return Refuse(error, code);
  return Open(std::move(image), got, error);
}

void kwplay_close(kwplay_song* song) { delete song; }

int kwplay_last_error(const kwplay_song* song) {
  return song ? song->lastError.load(std::memory_order_relaxed) : KWPLAY_ERROR_ARGUMENT;
}

const char* kwplay_last_error_message(const kwplay_song* song) {
  return kwplay_error_message(kwplay_last_error(song));
}

const char* kwplay_get_format(const kwplay_song* song) { return song ? song->details.version.c_str() : ""; }

const char* kwplay_get_name(const kwplay_song* song) { return song ? song->details.name.c_str() : ""; }

int kwplay_get_steps(const kwplay_song* song) {
  return song ? static_cast<int>(song->details.steps) : KWPLAY_ERROR_ARGUMENT;
}

int kwplay_get_patterns(const kwplay_song* song) {
  return song ? static_cast<int>(song->details.patterns) : KWPLAY_ERROR_ARGUMENT;
}

int kwplay_get_synth_tables(const kwplay_song* song) {
  return song ? static_cast<int>(song->details.synthTables) : KWPLAY_ERROR_ARGUMENT;
}

int64_t kwplay_get_length_ticks(const kwplay_song* song) {
  return song ? song->details.length.ticks : KWPLAY_ERROR_ARGUMENT;
}

int64_t kwplay_get_length_frames(const kwplay_song* song) {
  return song ? song->ToOutputFrames(song->details.frames) : KWPLAY_ERROR_ARGUMENT;
}

double kwplay_get_length_seconds(const kwplay_song* song) {
  return song ? song->details.length.seconds : KWPLAY_ERROR_ARGUMENT;
}

int64_t kwplay_get_missing_bytes(const kwplay_song* song) {
  return song ? static_cast<int64_t>(song->details.cut.missing) : KWPLAY_ERROR_ARGUMENT;
}

int kwplay_get_length_capped(const kwplay_song* song) {
  return song ? (song->details.length.capped ? 1 : 0) : KWPLAY_ERROR_ARGUMENT;
}

int kwplay_get_instrument(const kwplay_song* song, int number, kwplay_instrument* out) {
  if (!song) return KWPLAY_ERROR_ARGUMENT;
  if (!out || number < 1 || number > 15 || out->size < sizeof out->size) return song->Fail(KWPLAY_ERROR_ARGUMENT);
  const InstrumentDetails& instrument = song->details.instruments[number - 1];
  kwplay_instrument info{};
  if (instrument.sampled) {
    const SampledDetails& s = instrument.sample;
    s.name.copy(info.name, 24);
    info.length = static_cast<int>(s.length);
    info.loop_start = static_cast<int>(s.loopStart);
    info.loop_length = static_cast<int>(s.loopLength);
    info.volume = static_cast<int>(s.volume);
  } else {
    const SynthDetails& s = instrument.synth;
    info.synthetic = 1;
    info.length = static_cast<int>(s.waveLength);
    info.volume = s.volume;
    info.wave_table = static_cast<int>(s.table);
    info.groups = static_cast<int>(SynthGroups(s));  // the same bits as KWPLAY_GROUP_*
  }
  // Whole fields only, up to the caller's size; its size field stays its own.
  static constexpr size_t kEnds[] = {
      offsetof(kwplay_instrument, synthetic) + sizeof info.synthetic, offsetof(kwplay_instrument, name) + sizeof info.name,
      offsetof(kwplay_instrument, length) + sizeof info.length,
      offsetof(kwplay_instrument, loop_start) + sizeof info.loop_start,
      offsetof(kwplay_instrument, loop_length) + sizeof info.loop_length,
      offsetof(kwplay_instrument, volume) + sizeof info.volume,
      offsetof(kwplay_instrument, wave_table) + sizeof info.wave_table,
      offsetof(kwplay_instrument, groups) + sizeof info.groups};
  size_t fill = sizeof out->size;
  for (size_t end : kEnds)
    if (end <= out->size) fill = end;
  std::memcpy(reinterpret_cast<unsigned char*>(out) + sizeof out->size,
              reinterpret_cast<const unsigned char*>(&info) + sizeof info.size, fill - sizeof out->size);
  return song->Succeed();
}

}  // extern "C"
