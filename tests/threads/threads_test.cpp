// The audio thread pulling while the main thread starts, stops, deletes and
// reads the play buffer and the song position, many times over. Run under
// ThreadSanitizer by the test command; under AddressSanitizer it also shows
// that nothing is touched after it is freed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "kwplay/audio_output.h"
#include "kwplay/default_player.h"
#include "kwplay/device_output.h"
#include "kwplay/module.h"
#include "kwplay/player.h"
#include "kwplay/song_stream.h"
#include "kwplay/sound_player.h"
#include "module_builder.h"

using namespace kwtest;

namespace {

// An output unit with a thread of its own that pulls as fast as it can,
// like a device that is never satisfied.
class ThreadOutput : public AudioOutput {
 public:
  bool Open() override { return true; }
  bool Initialize() override { return true; }
  bool SetStreamFormat(const StreamFormat&) override { return true; }
  bool SetInputCallback(RenderCallback cb, void* ref) override {
    callback.store(cb);
    refCon = ref;
    return true;
  }
  bool Start() override {
    running.store(true);
    puller = std::thread([this] {
      unsigned char out[2048];
      while (running.load()) {
        if (RenderCallback cb = callback.load()) cb(refCon, out, sizeof out);
        std::this_thread::yield();
      }
    });
    return true;
  }
  bool Stop() override {
    running.store(false);
    if (puller.joinable()) puller.join();
    return true;
  }
  bool Close() override { return true; }
  const char* Reason() const override { return ""; }

 private:
  std::thread puller;
  std::atomic<bool> running{false};
  std::atomic<RenderCallback> callback{nullptr};
  void* refCon = nullptr;
};

AudioOutput* FindThreadOutput(const char**) { return new ThreadOutput; }

std::vector<uint8_t> BusySong() {
  ModuleBuilder b;
  b.Name("threads").AddStep(1, 2, 1, 2).AddStep(2, 1, 2, 1);
  std::vector<int8_t> wave(256);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<int8_t>(i);
  b.SetSampled(1, {"wave", wave, 0, 128, 64});
  b.AddTable(SquareTable()).AddTable(RampTable(-100, 3));
  Synth synth;
  synth.adsrControl = 2; synth.adsrTable = 1; synth.adsrLength = 16; synth.adsrSpeed = 1;
  synth.egControl = 2; synth.egTable = 1; synth.egLength = 32; synth.egSpeed = 1;
  synth.fxType = 3; synth.fxSpeed = 2;
  synth.modControl = 2; synth.modTable = 1; synth.modLength = 64; synth.modSpeed = 1;
  b.SetSynth(2, synth);
  for (int row = 0; row < 16; ++row) {
    b.SetCell(1, row, {static_cast<uint8_t>(13 + row), 1, 2, 1});  // speed 1: a row every tick
    b.SetCell(2, row, {static_cast<uint8_t>(25 - row), 2, 9, 0x37});
  }
  return b.Build();
}

// One play: read, build, start, watch for a moment from this thread, stop, free.
void PlayOnce(const std::vector<uint8_t>& song, std::chrono::microseconds watch) {
  auto* image = new unsigned char[song.size()];
  std::copy(song.begin(), song.end(), image);
  auto* module = new Module(image, song.size());
  theplayer = NewDevicePlayer(module);  // playbuffer follows it, as in the programs
  ASSERT_EQ(theplayer->Start(), 0);
  signed char snapshot[kPlayBufferBytes];
  auto until = std::chrono::steady_clock::now() + watch;
  do {
    ReadPlayBuffer(snapshot, 0, kPlayBufferBytes);
    theplayer->GetSongPosition();
    theplayer->RequestStepMove(1);
  } while (std::chrono::steady_clock::now() < until);
  delete theplayer;  // stops the output before anything goes
  theplayer = nullptr;
  delete module;
  delete[] image;
}

}  // namespace

TEST(AudioThread, StartStopAndReadWhilePulling) {
  SetAudioOutputFinder(&FindThreadOutput);
  const auto song = BusySong();
  for (int i = 0; i < 200; ++i) PlayOnce(song, std::chrono::microseconds(500));
  SetAudioOutputFinder(nullptr);
}

TEST(AudioThread, StartStopOnTheSdlDummyDevice) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SetAudioOutputFinder(&FindDeviceOutput);
  const auto song = BusySong();
  for (int i = 0; i < 20; ++i) PlayOnce(song, std::chrono::milliseconds(30));
}

// Batch rendering runs detached renderers on worker threads while nothing, or
// a song on the device, uses the globals; a start that fails must not touch them either.
TEST(AudioThread, DetachedRenderersOnWorkerThreadsShareNothing) {
  SetAudioOutputFinder(&FindThreadOutput);
  const auto song = BusySong();
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w)
    workers.emplace_back([&song] {
      std::vector<signed char> out(2 * 4000);
      for (int i = 0; i < 30; ++i) {
        HeapImage image(song), garbage(std::vector<uint8_t>(900, 'x'));
        SongRenderer renderer(image.data(), image.size()), refused(garbage.data(), garbage.size());
        EXPECT_EQ(renderer.Start(), 0);
        EXPECT_EQ(refused.Start(), 1);
        renderer.Render(out.data(), 4000);
      }
    });
  for (int i = 0; i < 20; ++i) PlayOnce(song, std::chrono::microseconds(500));
  for (std::thread& worker : workers) worker.join();
  SetAudioOutputFinder(nullptr);
}

// A long seek runs the engine on the caller's thread and steps the voices on
// a second one; the stream after it is the uninterrupted one.
TEST(SeekThread, LongSeeksStepTheVoicesBesideTheEngine) {
  const auto song = BusySong();
  constexpr long kTarget = 40L * 44100 + 123;  // 2000 ticks: several scripts in flight
  constexpr long kSpan = 3000;
  HeapImage straightImage(song);
  SongRenderer straight(straightImage.data(), straightImage.size());
  ASSERT_EQ(straight.Start(), 0);
  std::vector<signed char> want(2 * static_cast<size_t>(kTarget + kSpan));
  straight.Render(want.data(), kTarget + kSpan);
  const std::vector<signed char> tail(want.end() - 2 * kSpan, want.end());

  HeapImage image(song);
  SongRenderer seeking(image.data(), image.size());
  ASSERT_EQ(seeking.Start(), 0);
  std::vector<signed char> got(2 * kSpan);
  for (long from : {0L, 5000L}) {  // from the start, and back from a later point
    seeking.Seek(from);
    seeking.Seek(kTarget);
    seeking.Render(got.data(), kSpan);
    EXPECT_EQ(got, tail) << "seek from frame " << from;
  }
}
