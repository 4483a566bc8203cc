// SPDX-License-Identifier: MIT
// The sound player: voice operations, the block mix, the render callback and
// opening and closing the output unit.
#include "kwplay/sound_player.h"

#include <emmintrin.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "kwplay/module.h"
#include "relaxed_word.h"
#include "voice_script.h"

unsigned LSoundPlayer::closeDelayMicros = 0;
void (*LSoundPlayer::traceHook)(const VoiceCall&) = nullptr;

void ReadBlock(const signed char* buffer, signed char* dst, int offset, int count) {
  if (!buffer || offset < 0 || count <= 0 || offset + count > kPlayBufferBytes) {
    for (int i = 0; i < count; ++i) dst[i] = 0;
    return;
  }
  // Whole words, as the mix publishes them.
  for (int word = offset / 4 * 4; word < offset + count; word += 4) {
    uint32_t bits = LoadWordRelaxed(buffer + word);
    signed char bytes[4];
    std::memcpy(bytes, &bits, 4);
    for (int i = 0; i < 4; ++i)
      if (word + i >= offset && word + i < offset + count) dst[word + i - offset] = bytes[i];
  }
}

namespace {
int Trace(VoiceCall::Kind kind, short voice, int result, int a = 0, int b = 0, int c = 0) {
  if (LSoundPlayer::traceHook) LSoundPlayer::traceHook(VoiceCall{kind, voice, a, b, c, result});
  return result;
}
}  // namespace

LSoundPlayer::LSoundPlayer(Module* module) : module(module) {}

LSoundPlayer::LSoundPlayer(Module* module, Detached) : module(module), detached(true) {}

LSoundPlayer::~LSoundPlayer() { CleanUp(); }

bool LSoundPlayer::Initialize(short count, bool stereoFlag) {
  if (!module || count < 1 || count > kVoices || outputAudioUnit) return false;
  // What a failed start left behind goes first.
  FreeVoicesAndBuffer();
  stereo = stereoFlag;
  voices = new (std::nothrow) VoiceSet(count);
  if (!voices) return false;
  // Word-aligned: the mix publishes it a word at a time.
  buffer = reinterpret_cast<signed char*>(new (std::nothrow) uint32_t[kPlayBufferBytes / 4]);
  if (!buffer) return false;
  *cursor = kPlayBufferBytes;  // the first pull begins with a tick
  if (detached) {
    std::memset(buffer, 0, kPlayBufferBytes);
    return true;
  }
  if (shownBlock) *shownBlock = buffer;

  const StreamFormat format{44100.0, 2, 8, true};
  const char* reason = nullptr;
  AudioOutput* unit = GetAudioOutputFinder()(&reason);
  if (!unit) {
    ReportOutputFailure(OutputStep::kFind, reason);
    return false;
  }
  if (!unit->Open()) {
    ReportOutputFailure(OutputStep::kOpen, unit->Reason());
    delete unit;
    return false;
  }
  outputAudioUnit = unit;
  if (!unit->Initialize()) {
    ReportOutputFailure(OutputStep::kInitialize, unit->Reason());
    return false;
  }
  if (!unit->SetStreamFormat(format)) {
    ReportOutputFailure(OutputStep::kSetStreamFormat, unit->Reason());
    return false;
  }
  // The unit hands this sound player back to every pull: it needs no global.
  if (!unit->SetInputCallback(&LSoundPlayer::audioCallback, this)) {
    ReportOutputFailure(OutputStep::kAttach, unit->Reason());
    return false;
  }
  if (!unit->Start()) {
    ReportOutputFailure(OutputStep::kStart, unit->Reason());
    return false;
  }
  return true;
}

void LSoundPlayer::SetOwner(void (*run)(void*), void* who) {
  runBlock = run;
  owner = who;
}

void LSoundPlayer::ShareBlock(signed char** block, int* next) {
  shownBlock = block;
  cursor = next ? next : &ownCursor;
  if (shownBlock) *shownBlock = buffer;
}

bool LSoundPlayer::CleanUp() {
  if (outputAudioUnit) {
    AudioOutput* unit = outputAudioUnit;
    if (!unit->Stop()) {
      ReportOutputFailure(OutputStep::kStop, unit->Reason());
      return false;
    }
    if (!unit->SetInputCallback(nullptr, nullptr)) {
      ReportOutputFailure(OutputStep::kDetach, unit->Reason());
      return false;
    }
    if (!unit->Close()) {
      ReportOutputFailure(OutputStep::kClose, unit->Reason());
      return false;
    }
    delete unit;
    outputAudioUnit = nullptr;
    if (closeDelayMicros) usleep(closeDelayMicros);
  }
  // A failed start leaves the voices and the buffer behind with no unit open;
  // they go here too, so nothing outlives the sound player.
  FreeVoicesAndBuffer();
  return true;
}

const char* LSoundPlayer::OutputLost() {
  if (!outputAudioUnit || !outputAudioUnit->Lost()) return nullptr;
  const char* reason = outputAudioUnit->Reason();
  return reason ? reason : "";
}

void LSoundPlayer::FreeVoicesAndBuffer() {
  delete voices;
  voices = nullptr;
  if (shownBlock && *shownBlock == buffer) *shownBlock = nullptr;
  delete[] reinterpret_cast<uint32_t*>(buffer);
  buffer = nullptr;
}

bool LSoundPlayer::Pause(bool paused) { return outputAudioUnit && outputAudioUnit->Pause(paused); }

void LSoundPlayer::SkipBlock() {
  if (voices) voices->Skip(kBlockFrames);
}

VoiceSet::Saved LSoundPlayer::SaveVoices() const { return voices ? voices->Save() : VoiceSet::Saved{}; }

void LSoundPlayer::RestoreVoices(const VoiceSet::Saved& state) {
  if (voices) voices->Restore(state);
}

// Inline, so a plain tick pays only the test for recording.
inline void LSoundPlayer::Apply(short voice, const VoiceOp& op) {
  if (recording) [[unlikely]]
    recording->Add(voice, op);
  else
    op.ApplyTo((*voices)[voice]);
}

LChannel* LSoundPlayer::GetChannel(short voice) {
  return voice >= 0 && voice < GetNumChannels() ? &(*voices)[voice] : nullptr;
}

int LSoundPlayer::Play(short voice, unsigned char instrument, int rate, int volume) {
  LChannel* channel = GetChannel(voice);
  if (!channel || instrument < 1 || instrument > 15) return Trace(VoiceCall::kPlay, voice, 0, instrument, rate, volume);
  const int asked = volume;
  if (volume > 64) volume = 64;
  if (module->IsSynthInstrument(instrument)) {
    unsigned short waveLength = 0;
    unsigned char* wave = nullptr;
    module->GetSynthInstrument(instrument, waveLength, wave);
    Apply(voice, {VoiceOp::kBuffer, wave, waveLength, 0, waveLength});
  } else {
    unsigned short length = 0, loopStart = 0, loopLength = 0, instrumentVolume = 0;
    unsigned char* data = nullptr;
    module->GetSampledInstrument(instrument, length, loopStart, loopLength, instrumentVolume, data);
    // A loop may run on past the sample into the bytes after it; hand the voice
    // all the bytes the loop reaches, so it keeps only loops that leave the image.
    unsigned short reach = length;
    if (loopLength > 2 && unsigned{loopStart} + loopLength > reach)
      reach = static_cast<unsigned short>(std::min(unsigned{loopStart} + loopLength, 65535u));
    Apply(voice, {VoiceOp::kBuffer, data, reach, loopStart, loopLength});
  }
  Apply(voice, {VoiceOp::kVolume, nullptr, 0, 0, 0, volume});
  Apply(voice, {VoiceOp::kRate, nullptr, 0, 0, 0, rate});
  Apply(voice, {VoiceOp::kStart});
  return Trace(VoiceCall::kPlay, voice, 1, instrument, rate, asked);
}

int LSoundPlayer::Stop(short voice) {
  LChannel* channel = GetChannel(voice);
  if (channel) Apply(voice, {VoiceOp::kStop});
  return Trace(VoiceCall::kStop, voice, channel ? 1 : 0);
}

int LSoundPlayer::SetPan(short voice, int pan) {
  LChannel* channel = GetChannel(voice);
  if (!channel) return 0;
  channel->SetLeftRight(pan < 0 || !stereo);
  return 1;
}

int LSoundPlayer::SetFrequency(short voice, int rate) {
  LChannel* channel = GetChannel(voice);
  if (channel) Apply(voice, {VoiceOp::kRate, nullptr, 0, 0, 0, rate});
  return Trace(VoiceCall::kSetFrequency, voice, channel ? 1 : 0, rate);
}

int LSoundPlayer::SetVolume(short voice, int volume) {
  LChannel* channel = GetChannel(voice);
  if (channel) Apply(voice, {VoiceOp::kVolume, nullptr, 0, 0, 0, volume > 64 ? 64 : volume});
  return Trace(VoiceCall::kSetVolume, voice, channel ? 1 : 0, volume);
}

int LSoundPlayer::Update(short voice, unsigned char* bytes, int start, int length) {
  LChannel* channel = GetChannel(voice);
  if (channel)
    Apply(voice, {VoiceOp::kUpdate, bytes, static_cast<unsigned short>(start), static_cast<unsigned short>(length)});
  return Trace(VoiceCall::kUpdate, voice, channel ? 1 : 0, start, length);
}

namespace {
// The block is published a word at a time, so displays on other threads read
// it race-free.
void PublishBytes(const signed char* bytes, signed char* out, int from, int to) {
  for (int i = from; i < to; i += 4) {
    uint32_t word;
    std::memcpy(&word, bytes + i, 4);
    StoreWordRelaxed(out + i, word);
  }
}

// Four voices: (2 × sum) / 4 truncated toward zero is the sum halved toward
// zero. A sum of four voices lies within ±512, so the halving runs eight to
// a register in 16 bits; the low 8 bits are kept (no clipping), as bytes.
void PublishHalved(const int* acc, signed char* out) {
  const __m128i low = _mm_set1_epi16(0xFF);
  auto halve = [&](const int* at) {
    __m128i sums = _mm_packs_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(at)),
                                   _mm_load_si128(reinterpret_cast<const __m128i*>(at + 4)));
    // Adding the sign bit before the arithmetic shift rounds toward zero.
    return _mm_and_si128(_mm_srai_epi16(_mm_add_epi16(sums, _mm_srli_epi16(sums, 15)), 1), low);
  };
  constexpr int kWhole = kPlayBufferBytes / 16 * 16;
  for (int i = 0; i < kWhole; i += 16) {
    __m128i bytes = _mm_packus_epi16(halve(acc + i), halve(acc + i + 8));
    StoreWordRelaxed(out + i, static_cast<uint32_t>(_mm_cvtsi128_si32(bytes)));
    StoreWordRelaxed(out + i + 4, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(bytes, 1))));
    StoreWordRelaxed(out + i + 8, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(bytes, 2))));
    StoreWordRelaxed(out + i + 12, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(bytes, 3))));
  }
  static_assert(kPlayBufferBytes - kWhole == 4, "one word left over");
  signed char tail[4];
  for (int i = 0; i < 4; ++i) tail[i] = static_cast<signed char>((2 * acc[kWhole + i]) / 4);
  PublishBytes(tail, out + kWhole, 0, 4);
}
}  // namespace

int LSoundPlayer::Mix() {
  if (!buffer) return 1;
  // The voices are independent within a block: they run over the whole block.
  alignas(16) int acc[kPlayBufferBytes] = {};
  if (scopesOn.load(std::memory_order_acquire)) [[unlikely]]
    MixScoped(acc);
  else
    voices->Mix(acc, kBlockFrames, GetMuteMask());
  const int numChannels = voices->Count();
  if (numChannels == kVoices) {
    PublishHalved(acc, buffer);
    return 1;
  }
  // No clipping: the low 8 bits of the truncated mean.
  alignas(4) signed char block[kPlayBufferBytes];
  for (int i = 0; i < kPlayBufferBytes; ++i) block[i] = static_cast<signed char>((2 * acc[i]) / numChannels);
  PublishBytes(block, buffer, 0, kPlayBufferBytes);
  return 1;
}

bool LSoundPlayer::SetVoiceScopes(bool on) {
  if (on && !scopeRing) {
    scopeRing.reset(new (std::nothrow) uint32_t[kVoices * kScopeRing / 2]);
    if (!scopeRing) return false;
  }
  if (on && !VoiceScopesOn()) ForgetScopes();
  scopesOn.store(on, std::memory_order_release);
  return true;
}

// The mix with the scopes on: each voice alone into a sum of its own (the
// same frames the lanes would add up), kept in its ring as the stream with
// only that voice unmuted has it, and added to the block unless muted.
void LSoundPlayer::MixScoped(int* acc) {
  const unsigned mute = GetMuteMask();
  const long long at = scopeFrames.load(std::memory_order_relaxed);
  constexpr int kRingWords = kScopeRing / 2;  // two frames a word
  const int firstWord = static_cast<int>(at % kScopeRing) / 2;  // blocks are an even number of frames
  static_assert(kBlockFrames % 2 == 0 && kScopeRing % 2 == 0 && kScopeRing >= kScopeFrames + kBlockFrames);
  const int numChannels = voices->Count();
  for (int v = 0; v < numChannels; ++v) {
    alignas(16) int own[kPlayBufferBytes] = {};
    (*voices)[v].MixFrames(own, kBlockFrames);
    if (!(mute >> v & 1))
      for (int i = 0; i < kPlayBufferBytes; ++i) acc[i] += own[i];
    alignas(4) signed char bytes[kPlayBufferBytes];
    for (int i = 0; i < kPlayBufferBytes; ++i) bytes[i] = static_cast<signed char>((2 * own[i]) / numChannels);
    uint32_t* ring = scopeRing.get() + v * kRingWords;
    for (int w = 0; w < kPlayBufferBytes / 4; ++w) {
      uint32_t word;
      std::memcpy(&word, bytes + 4 * w, 4);
      StoreWordRelaxed(ring + (firstWord + w) % kRingWords, word);
    }
  }
  scopeFrames.store(at + kBlockFrames, std::memory_order_release);
}

long long LSoundPlayer::ReadVoiceScope(int voice, signed char* out, long long frames, int framesBeforeEnd) const {
  if (!VoiceScopesOn() || !scopeRing || !out || voice < 0 || voice >= GetNumChannels() ||
      framesBeforeEnd < 0 || framesBeforeEnd > kBlockFrames)
    return 0;
  const long long end = scopeFrames.load(std::memory_order_acquire) - framesBeforeEnd;
  const long long n = std::min({frames, static_cast<long long>(kScopeFrames), end});
  if (n <= 0) return 0;
  constexpr long long kRingBytes = 2LL * kScopeRing;
  const uint32_t* ring = scopeRing.get() + voice * (kScopeRing / 2);
  for (long long i = 0, at = 2 * (end - n); i < 2 * n; ++i, ++at) {
    const long long byte = at % kRingBytes;
    const uint32_t word = LoadWordRelaxed(ring + byte / 4);
    signed char four[4];
    std::memcpy(four, &word, 4);
    out[i] = four[byte % 4];
  }
  return n;
}

int LSoundPlayer::audioCallback(void* refCon, unsigned char* out, unsigned long byteSize) {
  // Whole frames only: an odd last byte is left unwritten.
  unsigned long bytes = byteSize / 2 * 2;
  auto* self = static_cast<LSoundPlayer*>(refCon);
  if (!self) {
    std::memset(out, 0, bytes);
    return 0;
  }
  int& next = *self->cursor;
  while (bytes > 0) {
    if (next > kPlayBufferBytes - 1) {
      if (self->runBlock) self->runBlock(self->owner);
      next = 0;
    }
    // Frames are copied in runs up to the end of the block; the index stays even.
    unsigned long run = std::min<unsigned long>(bytes, static_cast<unsigned long>(kPlayBufferBytes - next));
    if (self->buffer)
      std::memcpy(out, self->buffer + next, run);
    else
      std::memset(out, 0, run);
    out += run;
    bytes -= run;
    next += static_cast<int>(run);
  }
  return 0;
}
