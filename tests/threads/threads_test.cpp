// SPDX-License-Identifier: MIT
// The audio thread pulling while the main thread starts, stops, deletes and
// reads the play buffer and the song position, many times over. Run under
// ThreadSanitizer by the test command; under AddressSanitizer it also shows
// that nothing is touched after it is freed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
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
#include "pulled_stream.h"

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

// What one device was handed: the engine's bytes before SDL converts them to
// the device's format, and the argument the sound player gave its unit.
struct Recording {
  std::vector<unsigned char> bytes;  // sized before the device starts: the pull never allocates
  std::atomic<size_t> size{0};
  void* refCon = nullptr;
};
Recording recordings[2];
int nextRecording = 0;

// SDL's device, with every pull recorded on the way.
class RecordedDevice : public AudioOutput {
 public:
  RecordedDevice(AudioOutput* device, Recording& recording) : device(device), recording(recording) {}
  ~RecordedDevice() override { delete device; }
  bool Open() override { return device->Open(); }
  bool Initialize() override { return device->Initialize(); }
  bool SetStreamFormat(const StreamFormat& format) override { return device->SetStreamFormat(format); }
  bool SetInputCallback(RenderCallback cb, void* ref) override {
    callback = cb;
    refCon = ref;
    if (cb) recording.refCon = ref;
    return device->SetInputCallback(cb ? &RecordedDevice::Pull : nullptr, cb ? this : nullptr);
  }
  bool Start() override { return device->Start(); }
  bool Stop() override { return device->Stop(); }
  bool Close() override { return device->Close(); }
  const char* Reason() const override { return device->Reason(); }

 private:
  static int Pull(void* self, unsigned char* out, unsigned long bytes) {
    auto* me = static_cast<RecordedDevice*>(self);
    int result = me->callback(me->refCon, out, bytes);
    Recording& r = me->recording;
    size_t at = r.size.load(std::memory_order_relaxed);
    size_t n = std::min<size_t>(bytes / 2 * 2, r.bytes.size() - at);
    std::memcpy(r.bytes.data() + at, out, n);
    r.size.store(at + n, std::memory_order_release);
    return result;
  }

  AudioOutput* device;
  Recording& recording;
  RenderCallback callback = nullptr;
  void* refCon = nullptr;
};

// The first player gets SDL's device; SDL's dummy driver opens one device per
// process only ("Audio device already open"), so the second gets a device
// with a thread of its own that pulls as fast as it can.
AudioOutput* FindRecordedDevice(const char** reason) {
  AudioOutput* device = nextRecording % 2 == 0 ? FindDeviceOutput(reason) : new ThreadOutput;
  return device ? new RecordedDevice(device, recordings[nextRecording++ % 2]) : nullptr;
}

// A second song, unlike BusySong: a square wave walking up.
std::vector<uint8_t> ToneSong() {
  std::vector<int8_t> square(64);
  for (size_t i = 0; i < square.size(); ++i) square[i] = static_cast<int8_t>(i < 32 ? 90 : -90);
  ModuleBuilder b;
  b.Name("tone").AddStep(1, 1, 1, 1);
  b.SetSampled(1, {"square", square, 0, 32, 64});
  for (int row = 0; row < 16; row += 2) b.SetCell(1, row, {static_cast<uint8_t>(20 + row), 1, 0, 0});
  return b.Build();
}

std::vector<unsigned char> Render(const std::vector<uint8_t>& song, size_t frames) {
  HeapImage image(song);
  SongRenderer renderer(image.data(), image.size());
  std::vector<unsigned char> out(2 * frames);
  if (renderer.Start() == StartResult::kPlaying) renderer.Render(reinterpret_cast<signed char*>(out.data()), static_cast<long long>(frames));
  return out;
}

// One play: read, build, start, watch for a moment from this thread, stop, free.
void PlayOnce(const std::vector<uint8_t>& song, std::chrono::microseconds watch) {
  auto* image = new unsigned char[song.size()];
  std::copy(song.begin(), song.end(), image);
  auto* module = new Module(image, song.size());
  theplayer = NewDevicePlayer(module);  // playbuffer follows it, as in the programs
  ASSERT_EQ(theplayer->Start(), StartResult::kPlaying);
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
  kwtest::OutputFinderScope threadOutput(&FindThreadOutput);
  const auto song = BusySong();
  for (int i = 0; i < 200; ++i) PlayOnce(song, std::chrono::microseconds(500));
}

TEST(AudioThread, StartStopOnTheSdlDummyDevice) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SetAudioOutputFinder(&FindDeviceOutput);
  const auto song = BusySong();
  for (int i = 0; i < 20; ++i) PlayOnce(song, std::chrono::milliseconds(30));
}

// Two players, each on a device of its own (SDL's, and one more), pulled at
// once in one process: each device's callback finds its player through its
// argument, so each plays its own song from its first frame, byte for byte,
// and neither needs the programs' globals.
TEST(AudioThread, TwoPlayersOnTwoDevicesEachPlayTheirOwnSong) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  constexpr size_t kFrames = 20 * kBlockFrames;
  const std::vector<uint8_t> songs[2] = {BusySong(), ToneSong()};
  for (Recording& r : recordings) {
    r.bytes.assign(2 * kFrames, 0);
    r.size.store(0);
    r.refCon = nullptr;
  }
  nextRecording = 0;
  SetAudioOutputFinder(&FindRecordedDevice);
  HeapImage imageA(songs[0]), imageB(songs[1]);
  Module moduleA(imageA.data(), imageA.size()), moduleB(imageB.data(), imageB.size());
  Player playerA(&moduleA, true), playerB(&moduleB, true);
  LSoundPlayer* sound[2] = {playerA.GetSoundPlayer(), playerB.GetSoundPlayer()};
  ASSERT_EQ(playerA.Start(), StartResult::kPlaying);
  ASSERT_EQ(playerB.Start(), StartResult::kPlaying);
  EXPECT_EQ(playbuffer, nullptr);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((recordings[0].size.load(std::memory_order_acquire) < 2 * kFrames ||
          recordings[1].size.load(std::memory_order_acquire) < 2 * kFrames) &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The devices stop before the players go.
  playerA.Stop();
  playerB.Stop();
  SetAudioOutputFinder(&FindDeviceOutput);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "BusySong" : "ToneSong");
    EXPECT_EQ(recordings[i].refCon, sound[i]);
    ASSERT_EQ(recordings[i].size.load(), 2 * kFrames) << "the device did not pull for long enough";
    EXPECT_TRUE(recordings[i].bytes == Render(songs[i], kFrames)) << "not its own song's stream";
  }
  EXPECT_FALSE(recordings[0].bytes == recordings[1].bytes);
}

// Batch rendering runs detached renderers on worker threads while nothing, or
// a song on the device, uses the globals; a start that fails must not touch them either.
TEST(AudioThread, DetachedRenderersOnWorkerThreadsShareNothing) {
  kwtest::OutputFinderScope threadOutput(&FindThreadOutput);
  const auto song = BusySong();
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w)
    workers.emplace_back([&song] {
      std::vector<signed char> out(2 * 4000);
      for (int i = 0; i < 30; ++i) {
        HeapImage image(song), garbage(std::vector<uint8_t>(900, 'x'));
        SongRenderer renderer(image.data(), image.size()), refused(garbage.data(), garbage.size());
        EXPECT_EQ(renderer.Start(), StartResult::kPlaying);
        EXPECT_EQ(refused.Start(), StartResult::kNotModule);
        renderer.Render(out.data(), 4000);
      }
    });
  for (int i = 0; i < 20; ++i) PlayOnce(song, std::chrono::microseconds(500));
  for (std::thread& worker : workers) worker.join();
}

// A long seek runs the engine on the caller's thread and steps the voices on
// a second one; the stream after it is the uninterrupted one.
TEST(SeekThread, LongSeeksStepTheVoicesBesideTheEngine) {
  const auto song = BusySong();
  constexpr long kTarget = 40L * 44100 + 123;  // 2000 ticks: several scripts in flight
  constexpr long kSpan = 3000;
  HeapImage straightImage(song);
  SongRenderer straight(straightImage.data(), straightImage.size());
  ASSERT_EQ(straight.Start(), StartResult::kPlaying);
  std::vector<signed char> want(2 * static_cast<size_t>(kTarget + kSpan));
  straight.Render(want.data(), kTarget + kSpan);
  const std::vector<signed char> tail(want.end() - 2 * kSpan, want.end());

  HeapImage image(song);
  SongRenderer seeking(image.data(), image.size());
  ASSERT_EQ(seeking.Start(), StartResult::kPlaying);
  std::vector<signed char> got(2 * kSpan);
  for (long from : {0L, 5000L}) {  // from the start, and back from a later point
    seeking.Seek(from);
    seeking.Seek(kTarget);
    seeking.Render(got.data(), kSpan);
    EXPECT_EQ(got, tail) << "seek from frame " << from;
  }
}
