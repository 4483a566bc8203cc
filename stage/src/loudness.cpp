// SPDX-License-Identifier: MIT
// Measuring loudness with libebur128: one pass of the exact stream, rendered
// on a helper thread while this one measures.
#include "kwplay/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "kwplay/song_length.h"
#include "kwplay/song_stream.h"
#include "kwplay/sound_player.h"

struct LoudnessMeter::State {
  ebur128_state* meter = nullptr;
  ~State() { ebur128_destroy(&meter); }
};

LoudnessMeter::LoudnessMeter() : state(std::make_unique<State>()) {
  state->meter = ebur128_init(2, kFramesPerSecond, EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
  if (!state->meter) throw std::bad_alloc();
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::Add(const float* samples, size_t frames) {
  ebur128_add_frames_float(state->meter, samples, frames);
}

void LoudnessMeter::AddS16(const short* samples, size_t frames) {
  ebur128_add_frames_short(state->meter, samples, frames);
}

double TrackGain(double integratedLufs, double samplePeak) {
  if (!(integratedLufs > -HUGE_VAL) || !(samplePeak > 0.0)) return 0.0;  // silence: nothing to bring up
  return std::min(kReferenceLufs - integratedLufs, -20.0 * std::log10(samplePeak));
}

Loudness LoudnessMeter::Result() const {
  Loudness result;
  double value = -HUGE_VAL;
  if (ebur128_loudness_global(state->meter, &value) == EBUR128_SUCCESS) result.integratedLufs = value;
  for (unsigned channel = 0; channel < 2; ++channel)
    if (ebur128_sample_peak(state->meter, channel, &value) == EBUR128_SUCCESS)
      result.samplePeak = std::max(result.samplePeak, value);
  result.trackGainDb = TrackGain(result.integratedLufs, result.samplePeak);
  return result;
}

namespace {

// The exact stream in 16-bit form (each byte * 256, which libebur128 reads
// as byte / 128 exactly), handed from the rendering thread to the measuring
// one through a few buffers in turn.
class StreamPipe {
 public:
  static constexpr long long kChunkFrames = 16384;
  static constexpr int kChunks = 4;

  explicit StreamPipe(long long frames) : frames(frames), chunks(kChunks), bytes(2 * kChunkFrames) {
    for (auto& chunk : chunks) chunk.assign(2 * kChunkFrames, 0);
  }

  // Rendering side: fills every chunk in turn until the span is written.
  void Fill(SongRenderer& renderer) {
    for (long long at = 0, index = 0; at < frames; at += kChunkFrames, ++index) {
      const long long run = std::min(kChunkFrames, frames - at);
      renderer.Render(bytes.data(), run);
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return filled - taken < kChunks; });
      lock.unlock();
      std::vector<short>& chunk = chunks[index % kChunks];  // the measuring side is done with it
      for (long long i = 0; i < 2 * run; ++i) chunk[i] = static_cast<short>(bytes[i] * 256);
      lock.lock();
      ++filled;
      changed.notify_all();
    }
  }

  // Measuring side.
  void Drain(LoudnessMeter& meter) {
    for (long long at = 0, index = 0; at < frames; at += kChunkFrames, ++index) {
      const long long run = std::min(kChunkFrames, frames - at);
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return filled > index; });
      }
      meter.AddS16(chunks[index % kChunks].data(), static_cast<size_t>(run));
      std::lock_guard<std::mutex> lock(mutex);
      ++taken;
      changed.notify_all();
    }
  }

 private:
  const long long frames;
  std::vector<std::vector<short>> chunks;
  std::vector<signed char> bytes;  // the rendering side's
  std::mutex mutex;
  std::condition_variable changed;
  long long filled = 0, taken = 0;  // chunks so far
};

}  // namespace

bool MeasureLoudness(const unsigned char* image, size_t size, long long frames, Loudness& result) {
  try {
    // The renderer converts its image in place: it gets a copy of its own.
    std::vector<unsigned char> copy(image, image + size);
    SongRenderer renderer(copy.data(), copy.size());
    if (renderer.Start() != 0) return false;
    if (frames < 0) frames = MeasureSongLength(renderer.GetModule()).ticks * kBlockFrames;
    LoudnessMeter meter;
    StreamPipe pipe(std::max(frames, 0LL));
    std::thread rendering;
    try {
      rendering = std::thread([&] { pipe.Fill(renderer); });
    } catch (const std::system_error&) {
      // No thread to be had: the same measurement, a chunk at a time here.
      std::vector<signed char> bytes(2 * StreamPipe::kChunkFrames);
      std::vector<short> samples(bytes.size());
      for (long long at = 0; at < frames; at += StreamPipe::kChunkFrames) {
        const long long run = std::min(StreamPipe::kChunkFrames, frames - at);
        renderer.Render(bytes.data(), run);
        for (long long i = 0; i < 2 * run; ++i) samples[i] = static_cast<short>(bytes[i] * 256);
        meter.AddS16(samples.data(), static_cast<size_t>(run));
      }
      result = meter.Result();
      return true;
    }
    pipe.Drain(meter);
    rendering.join();
    result = meter.Result();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
