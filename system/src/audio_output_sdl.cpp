// SPDX-License-Identifier: MIT
// The device output: SDL2's audio device in callback mode. The device's own
// thread pulls through the render callback; when the device does not take
// signed 8-bit, the bytes are converted here, exactly. While an output stage
// is on, its sound is converted instead (16-bit rounded and clamped, float as
// it is, 8-bit rounded and clamped); where a stage can be on, a device
// without signed 8-bit is opened as 16-bit, so the stage is not rounded to
// 8 bits (scripts/pulse-check plays through PulseAudio, which has none).
//
// SDL is loaded when a device is first wanted, not linked: it brings in the
// whole desktop stack (X11, Wayland, PulseAudio), which an offline render or
// --info has no use for.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "kwplay/device_output.h"
#include "kwplay/output_stage.h"

namespace {

constexpr int kPullFrames = 1024;

// The SDL entry points the output uses.
struct Sdl {
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_QuitSubSystem) QuitSubSystem;
  decltype(&SDL_GetError) GetError;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
  decltype(&SDL_LockAudioDevice) LockAudioDevice;
  decltype(&SDL_UnlockAudioDevice) UnlockAudioDevice;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&SDL_GetAudioDeviceStatus) GetAudioDeviceStatus;
  decltype(&SDL_Quit) Quit;
  decltype(&SDL_SetHint) SetHint;
};

Sdl sdlEntryPoints;
std::atomic<OutputStage*> deviceStage{nullptr};

// SDL keeps its D-Bus connection and other state until SDL_Quit; without this
// the process ends with them still allocated.
void QuitSdlAtExit() { sdlEntryPoints.Quit(); }

// Loads SDL once per process; null with a reason when it cannot be had.
const Sdl* LoadSdl(std::string& why) {
  Sdl& sdl = sdlEntryPoints;
  static bool loaded = false;
  if (loaded) return &sdl;
  void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    why = dlerror();
    return nullptr;
  }
  bool ok = true;
  auto bind = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
    if (!fn) {
      why = std::string("libSDL2 has no ") + name;
      ok = false;
    }
  };
  bind(sdl.InitSubSystem, "SDL_InitSubSystem");
  bind(sdl.QuitSubSystem, "SDL_QuitSubSystem");
  bind(sdl.GetError, "SDL_GetError");
  bind(sdl.OpenAudioDevice, "SDL_OpenAudioDevice");
  bind(sdl.CloseAudioDevice, "SDL_CloseAudioDevice");
  bind(sdl.LockAudioDevice, "SDL_LockAudioDevice");
  bind(sdl.UnlockAudioDevice, "SDL_UnlockAudioDevice");
  bind(sdl.PauseAudioDevice, "SDL_PauseAudioDevice");
  bind(sdl.GetAudioDeviceStatus, "SDL_GetAudioDeviceStatus");
  bind(sdl.Quit, "SDL_Quit");
  bind(sdl.SetHint, "SDL_SetHint");
  if (!ok) return nullptr;
  // SDL's own SIGINT and SIGTERM handlers only queue a quit event, which no
  // program here reads: Ctrl-C would be swallowed. The signals stay the program's.
  sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  loaded = true;  // the library stays loaded for the life of the process
  std::atexit(QuitSdlAtExit);
  return &sdl;
}

class SdlOutput : public AudioOutput {
 public:
  SdlOutput(const Sdl& sdl, OutputStage* stage) : sdl(sdl), stage(stage) {}
  ~SdlOutput() override {
    if (device) sdl.CloseAudioDevice(device);
    sdl.QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool Open() override {
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S8;
    want.channels = 2;
    want.samples = kPullFrames;
    want.callback = &SdlOutput::Pull;
    want.userdata = this;
    // Sound servers may have no signed 8-bit format; SDL's own conversion is
    // lossy, so take the device's format and convert ourselves.
    device = sdl.OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FORMAT_CHANGE);
    // Without signed 8-bit (PulseAudio) SDL offers unsigned 8-bit. The exact
    // stream converts to it exactly, but an output stage's sound would be
    // rounded to 8 bits there: where a stage can be turned on, take 16-bit,
    // which holds both exactly (the stream as each byte * 256).
    if (device != 0 && stage && have.format == AUDIO_U8) {
      sdl.CloseAudioDevice(device);
      want.format = AUDIO_S16SYS;
      device = sdl.OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FORMAT_CHANGE);
    }
    return device != 0 || Fail();
  }

  bool Initialize() override {
    // Everything the pull needs is made here, so the callback never allocates.
    scratch.assign(static_cast<size_t>(have.samples) * 2, 0);
    if (stage) staged.assign(scratch.size(), 0.0f);
    return true;
  }

  bool SetStreamFormat(const StreamFormat& format) override {
    if (format.sampleRate != 44100.0 || format.channels != 2 || format.bitsPerChannel != 8 ||
        !format.isSigned)
      return Fail("unsupported stream format");
    if (have.freq != 44100 || have.channels != 2) return Fail("the device cannot play 44100 Hz stereo");
    switch (have.format) {
      case AUDIO_S8: case AUDIO_U8: case AUDIO_S16SYS: case AUDIO_F32SYS: return true;
      default: return Fail("the device's sample format cannot be converted exactly");
    }
  }

  bool SetInputCallback(RenderCallback cb, void* ref) override {
    // The device lock keeps the callback from changing under a running pull.
    sdl.LockAudioDevice(device);
    refCon.store(ref);
    callback.store(cb);
    sdl.UnlockAudioDevice(device);
    return true;
  }

  bool Start() override {
    sdl.PauseAudioDevice(device, 0);
    started = sdl.GetAudioDeviceStatus(device) == SDL_AUDIO_PLAYING;
    return started || Fail();
  }

  bool Stop() override {
    // Pausing takes the device lock, so no pull is running when this returns.
    sdl.PauseAudioDevice(device, 1);
    started = false;
    return true;
  }

  bool Pause(bool paused) override {
    // Like Stop, this takes the device lock: no pull runs once it returns.
    sdl.PauseAudioDevice(device, paused ? 1 : 0);
    return true;
  }

  bool Close() override {
    sdl.CloseAudioDevice(device);
    device = 0;
    return true;
  }
  bool Lost() override {
    // SDL marks a device that went away (unplugged, its server gone, a write
    // that failed) as stopped; held or playing devices are never stopped.
    if (!started || !device || sdl.GetAudioDeviceStatus(device) != SDL_AUDIO_STOPPED) return false;
    reason = "the device went away";
    return true;
  }

  const char* Reason() const override { return reason.c_str(); }

 private:
  bool Fail(const char* why = nullptr) {
    reason = why ? why : sdl.GetError();
    return false;
  }

  static void Pull(void* self, Uint8* stream, int len) { static_cast<SdlOutput*>(self)->Fill(stream, len); }

  void Fill(Uint8* stream, int len) {
    RenderCallback cb = callback.load();
    int bytesPerSample = SDL_AUDIO_BITSIZE(have.format) / 8;
    int samples = len / bytesPerSample;
    if (!cb) {
      std::memset(stream, have.silence, static_cast<size_t>(len));
      return;
    }
    if (stage && stage->IsOn()) {
      FillStaged(cb, stream, samples);
      return;
    }
    if (have.format == AUDIO_S8) {
      cb(refCon.load(), stream, static_cast<unsigned long>(samples));
      return;
    }
    if (samples > static_cast<int>(scratch.size())) samples = static_cast<int>(scratch.size());
    cb(refCon.load(), scratch.data(), static_cast<unsigned long>(samples));
    for (int i = 0; i < samples; ++i) {
      auto v = static_cast<int8_t>(scratch[i]);
      switch (have.format) {
        case AUDIO_U8: stream[i] = static_cast<Uint8>(scratch[i] ^ 0x80); break;
        case AUDIO_S16SYS: reinterpret_cast<int16_t*>(stream)[i] = static_cast<int16_t>(v * 256); break;
        default: reinterpret_cast<float*>(stream)[i] = v / 128.0f; break;
      }
    }
  }

  void FillStaged(RenderCallback cb, Uint8* stream, int samples) {
    samples = std::min(samples, static_cast<int>(scratch.size())) & ~1;  // whole frames
    cb(refCon.load(), scratch.data(), static_cast<unsigned long>(samples));
    stage->Process(reinterpret_cast<const signed char*>(scratch.data()), staged.data(), samples / 2);
    for (int i = 0; i < samples; ++i) {
      const float x = staged[i];
      switch (have.format) {
        case AUDIO_S16SYS: reinterpret_cast<int16_t*>(stream)[i] = OutputStage::SampleToS16(x); break;
        case AUDIO_F32SYS: reinterpret_cast<float*>(stream)[i] = x; break;
        default: {
          const auto byte = static_cast<int8_t>(std::clamp(std::nearbyint(x * 128.0f), -128.0f, 127.0f));
          stream[i] = static_cast<Uint8>(have.format == AUDIO_U8 ? byte ^ 0x80 : byte);
        }
      }
    }
  }

  const Sdl& sdl;
  OutputStage* const stage;  // null: the exact stream only
  std::vector<float> staged; // the stage's sound of one pull
  SDL_AudioDeviceID device = 0;
  bool started = false;  // Start succeeded and no Stop since
  SDL_AudioSpec have{};
  std::vector<unsigned char> scratch;
  std::atomic<RenderCallback> callback{nullptr};
  std::atomic<void*> refCon{nullptr};
  std::string reason;
};

}  // namespace

AudioOutput* FindDeviceOutput(const char** reason) {
  static std::string why;
  const Sdl* sdl = LoadSdl(why);
  if (sdl && sdl->InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = sdl->GetError();
    sdl = nullptr;
  }
  if (!sdl) {
    *reason = why.c_str();
    return nullptr;
  }
  return new SdlOutput(*sdl, deviceStage.load());
}

void SetDeviceStage(OutputStage* stage) { deviceStage.store(stage); }
