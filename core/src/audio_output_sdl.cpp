// The device output: SDL2's audio device in callback mode. The device's own
// thread pulls through the render callback; when the device does not take
// signed 8-bit, the bytes are converted here, exactly.
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "kwplay/audio_output.h"

namespace {

constexpr int kPullFrames = 1024;

class SdlOutput : public AudioOutput {
 public:
  ~SdlOutput() override {
    if (device) SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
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
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FORMAT_CHANGE);
    return device != 0 || Fail();
  }

  bool Initialize() override {
    // Everything the pull needs is made here, so the callback never allocates.
    scratch.assign(static_cast<size_t>(have.samples) * 2, 0);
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
    SDL_LockAudioDevice(device);
    refCon.store(ref);
    callback.store(cb);
    SDL_UnlockAudioDevice(device);
    return true;
  }

  bool Start() override {
    SDL_PauseAudioDevice(device, 0);
    return SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_PLAYING || Fail();
  }

  bool Stop() override {
    // Pausing takes the device lock, so no pull is running when this returns.
    SDL_PauseAudioDevice(device, 1);
    return true;
  }

  bool Close() override {
    SDL_CloseAudioDevice(device);
    device = 0;
    return true;
  }

  const char* Reason() const override { return reason.c_str(); }

 private:
  bool Fail(const char* why = nullptr) {
    reason = why ? why : SDL_GetError();
    return false;
  }

  static void Pull(void* self, Uint8* stream, int len) { static_cast<SdlOutput*>(self)->Fill(stream, len); }

  void Fill(Uint8* stream, int len) {
    RenderCallback cb = callback.load();
    int bytesPerSample = SDL_AUDIO_BITSIZE(have.format) / 8;
    int samples = len / bytesPerSample;
    if (!cb) {
      SDL_memset(stream, have.silence, static_cast<size_t>(len));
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

  SDL_AudioDeviceID device = 0;
  SDL_AudioSpec have{};
  std::vector<unsigned char> scratch;
  std::atomic<RenderCallback> callback{nullptr};
  std::atomic<void*> refCon{nullptr};
  std::string reason;
};

}  // namespace

AudioOutput* FindDeviceOutput(const char** reason) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    static std::string why;
    why = SDL_GetError();
    *reason = why.c_str();
    return nullptr;
  }
  return new SdlOutput;
}
