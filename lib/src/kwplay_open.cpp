// Opening and closing songs, the version, error texts and the module's details.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "kwplay/module.h"
#include "kwplay/module_extent.h"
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

// The file's tag, taken before loading converts the image in place.
void ReadFormat(const unsigned char* image, size_t size, char (&format)[5]) {
  if (size >= 30 && std::memcmp(image + 26, "ZMQV", 4) == 0)
    std::memcpy(format, "ZMQV", 5);
  else if (size >= 29)
    std::memcpy(format, image + 26, 3);
}

// A module cut short only in its synth tables or samples plays with the
// missing bytes as silence (zero in the file's signed form), as the console
// player plays it; one cut before that cannot play.
int CompleteImage(std::unique_ptr<unsigned char[]>& image, size_t& size, size_t& missing) {
  ModuleExtent extent = MeasureModuleExtent(image.get(), size);
  missing = 0;
  if (!extent.isModule || (extent.exact && size >= extent.expected)) return KWPLAY_OK;
  if (!extent.exact || size < extent.playable) return KWPLAY_ERROR_TRUNCATED;
  std::unique_ptr<unsigned char[]> grown(new (std::nothrow) unsigned char[extent.expected]);
  if (!grown) return KWPLAY_ERROR_MEMORY;
  std::memcpy(grown.get(), image.get(), size);
  std::memset(grown.get() + size, 0, extent.expected - size);
  missing = extent.expected - size;
  image = std::move(grown);
  size = extent.expected;
  return KWPLAY_OK;
}

kwplay_song* Open(std::unique_ptr<unsigned char[]> image, size_t size, int* error) {
  try {
    size_t missing = 0;
    if (int code = CompleteImage(image, size, missing); code != KWPLAY_OK) return Refuse(error, code);
    std::unique_ptr<kwplay_song> song(new kwplay_song(std::move(image), size));
    song->missing = missing;
    ReadFormat(song->image.get(), size, song->format);
    int started = song->renderer.Start();
    if (started != 0) {
      StoreError(error, started == 1 ? KWPLAY_ERROR_NOT_MODULE : KWPLAY_ERROR_MEMORY);
      return nullptr;
    }
    Module& module = song->renderer.GetModule();
    std::strncpy(song->name, module.GetSongName(), sizeof song->name - 1);
    song->length = MeasureSongLength(module);
    StoreError(error, KWPLAY_OK);
    return song.release();
  } catch (...) {
    StoreError(error, KWPLAY_ERROR_MEMORY);
    return nullptr;
  }
}

// The groups that move a synthetic instrument's sound, as kwplay --info names them.
int Groups(unsigned char adsr, unsigned char lfo, unsigned char eg, unsigned char fx, unsigned char mod) {
  return (adsr ? KWPLAY_GROUP_ADSR : 0) | (lfo ? KWPLAY_GROUP_LFO : 0) | (eg ? KWPLAY_GROUP_EG : 0) |
         (fx >= 1 && fx <= 5 ? KWPLAY_GROUP_FX : 0) | (mod ? KWPLAY_GROUP_MOD : 0);
}

}  // namespace

int64_t kwplay_song::EndFrame() const {
  return passes == 0 ? INT64_MAX : static_cast<int64_t>(passes) * length.ticks * KWPLAY_FRAMES_PER_TICK;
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
    default: return "unknown error";
  }
}

kwplay_song* kwplay_open_memory(const void* data, size_t size, int* error) {
  if (!data) return Refuse(error, KWPLAY_ERROR_ARGUMENT);
  if (size > KWPLAY_MAX_MODULE_BYTES) return Refuse(error, KWPLAY_ERROR_TOO_LARGE);
  std::unique_ptr<unsigned char[]> image(new (std::nothrow) unsigned char[size ? size : 1]);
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
  std::unique_ptr<unsigned char[]> image;
  if (code == KWPLAY_OK) {
    image.reset(new (std::nothrow) unsigned char[size ? size : 1]);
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

const char* kwplay_get_format(const kwplay_song* song) { return song ? song->format : ""; }

const char* kwplay_get_name(const kwplay_song* song) { return song ? song->name : ""; }

int kwplay_get_steps(const kwplay_song* song) {
  return song ? const_cast<kwplay_song*>(song)->renderer.GetModule().GetNumSteps() : KWPLAY_ERROR_ARGUMENT;
}

int kwplay_get_patterns(const kwplay_song* song) {
  return song ? const_cast<kwplay_song*>(song)->renderer.GetModule().GetNumPatterns() : KWPLAY_ERROR_ARGUMENT;
}

int kwplay_get_synth_tables(const kwplay_song* song) {
  return song ? const_cast<kwplay_song*>(song)->renderer.GetModule().GetNumSynthTables() : KWPLAY_ERROR_ARGUMENT;
}

int64_t kwplay_get_length_ticks(const kwplay_song* song) { return song ? song->length.ticks : KWPLAY_ERROR_ARGUMENT; }

int64_t kwplay_get_length_frames(const kwplay_song* song) {
  return song ? song->length.ticks * KWPLAY_FRAMES_PER_TICK : KWPLAY_ERROR_ARGUMENT;
}

double kwplay_get_length_seconds(const kwplay_song* song) {
  return song ? song->length.seconds : KWPLAY_ERROR_ARGUMENT;
}

int64_t kwplay_get_missing_bytes(const kwplay_song* song) {
  return song ? static_cast<int64_t>(song->missing) : KWPLAY_ERROR_ARGUMENT;
}

int kwplay_get_length_capped(const kwplay_song* song) {
  return song ? (song->length.capped ? 1 : 0) : KWPLAY_ERROR_ARGUMENT;
}

int kwplay_get_instrument(kwplay_song* song, int number, kwplay_instrument* out) {
  if (!song) return KWPLAY_ERROR_ARGUMENT;
  if (!out || number < 1 || number > 15) return song->Fail(KWPLAY_ERROR_ARGUMENT);
  Module& module = song->renderer.GetModule();
  const auto n = static_cast<short>(number);
  kwplay_instrument info{};
  char* name = nullptr;
  unsigned short length = 0, repeatStart = 0, repeatLength = 0, volume = 0;
  if (module.GetSampledInstrument(n, name, length, repeatStart, repeatLength, volume)) {
    for (size_t i = 0; i < 24 && name[i]; ++i) info.name[i] = name[i];
    info.length = length;
    info.loop_start = repeatStart;
    info.loop_length = repeatLength;
    info.volume = volume & 0xFF;  // the low byte of the stored word
  } else {
    unsigned short waveLength = 0;
    unsigned char* wave = nullptr;
    unsigned char table = 0, fxSpeed = 0, adsr = 0, lfo = 0, eg = 0, fx = 0, mod = 0;
    module.GetSynthInstrument(n, waveLength, wave);
    module.GetSynthFXData(n, table, fxSpeed);
    module.GetSynthControls(n, adsr, lfo, eg, fx, mod);
    info.synthetic = 1;
    info.length = waveLength;
    info.volume = module.GetInstrumentVolume(n);
    info.wave_table = table;
    info.groups = Groups(adsr, lfo, eg, fx, mod);
  }
  *out = info;
  return song->Succeed();
}

}  // extern "C"
