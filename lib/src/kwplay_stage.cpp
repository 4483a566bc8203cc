// SPDX-License-Identifier: MIT
// The output stage's settings and the song's loudness. These calls may run on
// any thread while another renders, and leave the last error alone.
#include <cmath>
#include <mutex>

#include "song_handle.h"

namespace {

// One pass from the start, measured once and kept.
int MeasureOnce(kwplay_song& song, Loudness& out) {
  std::lock_guard<std::mutex> lock(song.loudnessMutex);
  if (!song.loudnessMeasured) {
    // kwplay_set_threads(song, 0) forbids the helper thread here as for seeks.
    const bool mayUseThread = song.renderer.GetPlayer().SeekThreadAllowed();
    if (!MeasureLoudness(song.original.data(), song.original.size(), song.details.frames, song.loudness,
                         mayUseThread))
      return KWPLAY_ERROR_MEMORY;
    song.loudnessMeasured = true;
    song.stage.SetNormalizeGain(song.loudness.trackGainDb);
  }
  out = song.loudness;
  return KWPLAY_OK;
}

}  // namespace

extern "C" {

int kwplay_set_stereo_separation(kwplay_song* song, double percent) {
  if (!song || !(percent >= OutputStage::kMinWidth && percent <= OutputStage::kMaxWidth)) return KWPLAY_ERROR_ARGUMENT;
  song->stage.SetWidth(percent);
  return KWPLAY_OK;
}

int kwplay_set_gain(kwplay_song* song, double db) {
  if (!song || !(db >= OutputStage::kMinGain && db <= OutputStage::kMaxGain)) return KWPLAY_ERROR_ARGUMENT;
  song->stage.SetGain(db);
  return KWPLAY_OK;
}

int kwplay_set_normalize(kwplay_song* song, int on) {
  if (!song || (on != 0 && on != 1)) return KWPLAY_ERROR_ARGUMENT;
  if (on) {
    Loudness loudness;
    if (int code = MeasureOnce(*song, loudness); code != KWPLAY_OK) return code;
  }
  song->stage.SetNormalize(on == 1);
  return KWPLAY_OK;
}

int kwplay_set_crossfeed(kwplay_song* song, int level) {
  if (!song || level < KWPLAY_CROSSFEED_OFF || level > KWPLAY_CROSSFEED_JMEIER) return KWPLAY_ERROR_ARGUMENT;
  static_assert(static_cast<int>(Crossfeed::kJmeier) == KWPLAY_CROSSFEED_JMEIER, "the levels number alike");
  song->stage.SetCrossfeed(static_cast<Crossfeed>(level));
  return KWPLAY_OK;
}

int kwplay_get_loudness(kwplay_song* song, kwplay_loudness* out) {
  if (!song || !out) return KWPLAY_ERROR_ARGUMENT;
  Loudness loudness;
  if (int code = MeasureOnce(*song, loudness); code != KWPLAY_OK) return code;
  *out = {loudness.integratedLufs, loudness.samplePeak, loudness.trackGainDb};
  return KWPLAY_OK;
}

}  // extern "C"
