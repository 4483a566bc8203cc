// SPDX-License-Identifier: MIT
// Opening and closing songs, the version, error texts and the module's details.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kwplay/song_details.h"
#include "song_handle.h"

static_assert(KWPLAY_VERSION_MAJOR == KW_PROJECT_VERSION_MAJOR && KWPLAY_VERSION_MINOR == KW_PROJECT_VERSION_MINOR &&
                  KWPLAY_VERSION_PATCH == KW_PROJECT_VERSION_PATCH,
              "the header's version macros must follow the project's version");

namespace {

int StoreError(int* error, int code) {
  if (error) *error = code;
  return code;
}

kwplay_song* Refuse(int* error, int code) {
  StoreError(error, code);
  return nullptr;
}

ImagePtr NewImage(size_t size) { return ImagePtr(static_cast<unsigned char*>(std::malloc(size ? size : 1))); }

// The details come from the file as it is; a module cut short only in its
// synth tables or samples then plays with the missing bytes as silence, as the
// console player plays it, and one cut before that cannot play.
kwplay_song* Open(ImagePtr image, size_t size, int* error) {
  try {
    SongDetails details;
    switch (ReadSongDetails(image.get(), size, details)) {
      case DetailsResult::kRead: break;
      case DetailsResult::kTruncated: return Refuse(error, KWPLAY_ERROR_TRUNCATED);
      case DetailsResult::kNotModule: return Refuse(error, KWPLAY_ERROR_NOT_MODULE);
      case DetailsResult::kNoMemory: return Refuse(error, KWPLAY_ERROR_MEMORY);
    }
    unsigned char* bytes = image.release();
    ImageCheck check = CompleteModuleImage(bytes, size);
    image.reset(bytes);
    if (check.state == ImageState::kTruncated) return Refuse(error, KWPLAY_ERROR_MEMORY);  // it could not grow
    std::unique_ptr<kwplay_song> song(new kwplay_song(std::move(image), size, details));
    if (int started = song->renderer.Start(); started != 0)
      return Refuse(error, started == 1 ? KWPLAY_ERROR_NOT_MODULE : KWPLAY_ERROR_MEMORY);
    StoreError(error, KWPLAY_OK);
    return song.release();
  } catch (...) {
    StoreError(error, KWPLAY_ERROR_MEMORY);
    return nullptr;
  }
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
  return Open(std::move(image), size, error);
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
  return song ? song->details.frames : KWPLAY_ERROR_ARGUMENT;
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

int kwplay_get_instrument(kwplay_song* song, int number, kwplay_instrument* out) {
  if (!song) return KWPLAY_ERROR_ARGUMENT;
  if (!out || number < 1 || number > 15) return song->Fail(KWPLAY_ERROR_ARGUMENT);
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
  *out = info;
  return song->Succeed();
}

}  // extern "C"
