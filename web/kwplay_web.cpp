// The functions kwplay.js calls in the WebAssembly build: a song opened from
// bytes, its details, and its exact stream. Every call checks its arguments,
// since the page hands over whatever file the user dropped.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "kwplay/module.h"
#include "kwplay/module_extent.h"
#include "kwplay/song_length.h"
#include "kwplay/song_stream.h"
#include "kwplay/sound_player.h"

#define KW_EXPORT extern "C" __attribute__((used, visibility("default")))

namespace {

// Codes as the page reports them.
constexpr int kOk = 0;
constexpr int kErrorArgument = -1;
constexpr int kErrorNotModule = -2;
constexpr int kErrorMemory = -3;
constexpr int kErrorTooLarge = -5;
constexpr int kErrorTruncated = -6;

constexpr size_t kMaxModuleBytes = 64 * 1024 * 1024;
constexpr int kMaxRenderFrames = 1 << 22;
constexpr double kMaxSeekFrames = 24.0 * 3600 * kFramesPerSecond;

struct Song {
  std::unique_ptr<unsigned char[]> image;  // the renderer converts it in place
  std::unique_ptr<SongRenderer> renderer;
  char format[5] = {};
  SongLength length = {};
  size_t missing = 0;  // bytes of sound data the file lacked, played as silence
};

// One instrument as the page shows it.
struct InstrumentRecord {
  int32_t synthetic;
  int32_t length;       // sampled: sample bytes; synthetic: wave bytes
  int32_t loopStart;    // sampled, bytes
  int32_t loopLength;   // sampled, bytes; below 3 plays once
  int32_t volume;
  int32_t waveTable;    // synthetic
  char name[25];        // sampled
};

int lastError = kOk;

// A module cut short only in its synth tables or samples plays with the
// missing bytes as silence (zero in the file's signed form), as kwplay plays
// it; one cut before that cannot play.
int CompleteImage(Song& song, size_t& size) {
  ModuleExtent extent = MeasureModuleExtent(song.image.get(), size);
  if (!extent.isModule || (extent.exact && size >= extent.expected)) return kOk;
  if (!extent.exact || size < extent.playable) return kErrorTruncated;
  std::unique_ptr<unsigned char[]> grown(new (std::nothrow) unsigned char[extent.expected]);
  if (!grown) return kErrorMemory;
  std::memcpy(grown.get(), song.image.get(), size);
  std::memset(grown.get() + size, 0, extent.expected - size);
  song.missing = extent.expected - size;
  song.image = std::move(grown);
  size = extent.expected;
  return kOk;
}
InstrumentRecord instrument;

}  // namespace

KW_EXPORT int kwplay_web_error() { return lastError; }

// Copies the bytes: the caller may free them at once. Null on failure, with
// the reason in kwplay_web_error.
KW_EXPORT Song* kwplay_web_open(const unsigned char* data, size_t size) {
  lastError = kOk;
  if (!data) return lastError = kErrorArgument, nullptr;
  if (size > kMaxModuleBytes) return lastError = kErrorTooLarge, nullptr;
  std::unique_ptr<Song> song(new (std::nothrow) Song);
  if (song) song->image.reset(new (std::nothrow) unsigned char[size ? size : 1]);
  if (!song || !song->image) return lastError = kErrorMemory, nullptr;
  std::memcpy(song->image.get(), data, size);
  if (int code = CompleteImage(*song, size); code != kOk) return lastError = code, nullptr;
  if (size >= 30 && std::memcmp(data + 26, "ZMQV", 4) == 0) std::memcpy(song->format, "ZMQV", 4);
  else if (size >= 29) std::memcpy(song->format, data + 26, 3);
  song->renderer.reset(new (std::nothrow) SongRenderer(song->image.get(), size));
  if (!song->renderer) return lastError = kErrorMemory, nullptr;
  int started = song->renderer->Start();
  if (started != 0) return lastError = started == 1 ? kErrorNotModule : kErrorMemory, nullptr;
  song->length = MeasureSongLength(song->renderer->GetModule());
  return song.release();
}

KW_EXPORT void kwplay_web_close(Song* song) { delete song; }

KW_EXPORT const char* kwplay_web_format(Song* song) { return song ? song->format : ""; }
KW_EXPORT const char* kwplay_web_name(Song* song) {
  return song ? song->renderer->GetModule().GetSongName() : "";
}
KW_EXPORT int kwplay_web_steps(Song* song) {
  return song ? song->renderer->GetModule().GetNumSteps() : kErrorArgument;
}
KW_EXPORT int kwplay_web_patterns(Song* song) {
  return song ? song->renderer->GetModule().GetNumPatterns() : kErrorArgument;
}
KW_EXPORT int kwplay_web_synth_tables(Song* song) {
  return song ? song->renderer->GetModule().GetNumSynthTables() : kErrorArgument;
}
// One pass through the song, in frames (a double: JavaScript numbers hold it exactly).
KW_EXPORT double kwplay_web_length_frames(Song* song) {
  return song ? static_cast<double>(song->length.ticks * kBlockFrames) : kErrorArgument;
}
KW_EXPORT int kwplay_web_length_capped(Song* song) { return song ? song->length.capped : kErrorArgument; }
KW_EXPORT double kwplay_web_missing_bytes(Song* song) {
  return song ? static_cast<double>(song->missing) : kErrorArgument;
}

// Instrument 1..15, in a record that stays valid until the next call; null
// for a null song or a number out of range.
KW_EXPORT const InstrumentRecord* kwplay_web_instrument(Song* song, int number) {
  if (!song || number < 1 || number > 15) return nullptr;
  Module& module = song->renderer->GetModule();
  const auto n = static_cast<short>(number);
  instrument = InstrumentRecord{};
  char* name = nullptr;
  unsigned short length, repeatStart, repeatLength, volume;
  if (module.GetSampledInstrument(n, name, length, repeatStart, repeatLength, volume)) {
    instrument.length = length;
    instrument.loopStart = repeatStart;
    instrument.loopLength = repeatLength;
    instrument.volume = volume & 0xFF;
    std::strncpy(instrument.name, name, 24);
  } else {
    unsigned short waveLength = 0;
    unsigned char* wave = nullptr;
    unsigned char table = 0, speed = 0;
    module.GetSynthInstrument(n, waveLength, wave);
    module.GetSynthFXData(n, table, speed);
    instrument.synthetic = 1;
    instrument.length = waveLength;
    instrument.waveTable = table;
    instrument.volume = module.GetInstrumentVolume(n);
  }
  return &instrument;
}

// Writes `frames` frames of the stream (left, right signed bytes) to out.
KW_EXPORT int kwplay_web_render(Song* song, signed char* out, int frames) {
  if (!song || !out || frames < 0 || frames > kMaxRenderFrames) return kErrorArgument;
  song->renderer->Render(out, frames);
  return frames;
}

// Moves so that the next frame rendered is `frame` of an uninterrupted play.
KW_EXPORT int kwplay_web_seek(Song* song, double frame) {
  if (!song || !(frame >= 0.0) || frame > kMaxSeekFrames) return kErrorArgument;
  song->renderer->Seek(static_cast<long long>(std::llround(frame)));
  return kOk;
}

// The next frame to be rendered.
KW_EXPORT double kwplay_web_position(Song* song) {
  return song ? static_cast<double>(song->renderer->GetFrame()) : kErrorArgument;
}

// Bit v mutes voice v; muted voices keep their place in the song.
KW_EXPORT int kwplay_web_set_mute_mask(Song* song, unsigned mask) {
  if (!song || mask > 15) return kErrorArgument;
  song->renderer->GetPlayer().SetMuteMask(mask);
  return kOk;
}

// The volume (0..64) voice 0..3 sounded at in the last block, 0 when silent.
KW_EXPORT int kwplay_web_voice_level(Song* song, int voice) {
  if (!song || voice < 0 || voice > 3) return kErrorArgument;
  return song->renderer->GetPlayer().GetVoiceLevel(voice);
}
