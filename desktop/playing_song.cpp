// SPDX-License-Identifier: MIT
// The playing song's owner: reading the chosen file, starting and stopping the
// module built over it, and the transport's transitions.
#include "playing_song.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kwplay/default_player.h"
#include "kwplay/module.h"
#include "kwplay/module_file.h"
#include "kwplay/player.h"
#include "kwplay/song_details.h"
#include "kwplay/song_stream.h"

PlayingSong& TheSong() {
  static PlayingSong song;
  return song;
}

// The window's design names, as references into the owner.
unsigned char*& memptr = TheSong().memptr;
Module*& themodule = TheSong().themodule;
char (&filename)[512] = TheSong().filename;
const bool& playing = TheSong().playing;

namespace {


// A module cut short in its sound data plays with the missing bytes silent, as
// kwplay plays it; one cut before its patterns end stays as read, and loading
// refuses it.
void Complete(const char* path, unsigned char*& image, size_t& size) {
  ImageCheck check = CompleteModuleImage(image, size);
  TheSong().refusal = check.state == ImageState::kTruncated ? TruncatedText(check) : "";
  char* base = g_path_get_basename(path);
  TheSong().cutWarning = check.state == ImageState::kPadded ? CutWarningText(base, check) : "";
  g_free(base);
}

const char* StartFailureText(int status) {
  switch (status) {
    case 1: return RefusalText();
    case 2: return "Error initializing soundplayer";
    case 3: return "Unable to allocate memory";
    default: return "Unknown error";
  }
}

// "Playing: NAME" and "Paused: NAME", the name cut at 26 characters.
std::string SongText(const char* prefix) {
  char text[sizeof "Playing: " + 26];
  std::snprintf(text, sizeof text, "%s: %.26s", prefix, themodule ? themodule->GetSongName() : "");
  return text;
}

}  // namespace

// Every load reads the file afresh; the old image goes first, so a failed load
// leaves memptr null and nothing to free twice.
unsigned char* LoadModule(const char* path) {
  CleanUp();
  memptr = ReadModuleFile(path, TheSong().memsize);
  if (memptr) Complete(path, memptr, TheSong().memsize);
  return memptr;
}

int ReplaceModule(const char* path) {
  size_t size = 0;
  unsigned char* image = ReadModuleFile(path, size);
  if (!image) return -1;
  Complete(path, image, size);
  if (!IsModuleImage(image, size)) {
    std::free(image);
    return 1;
  }
  KwStopPlayModule();
  CleanUp();
  memptr = image;
  TheSong().memsize = size;
  return 0;
}

int KwStartPlayModule(void* image) {
  return ResultCode(StartModule(static_cast<unsigned char*>(image), TheSong().memsize, themodule));
}

// The player goes first: its sound player stops and closes the output before
// anything the audio thread reads is freed. The image stays for the next Play.
int KwStopPlayModule() { return StopModule(themodule); }

void CleanUp() {
  std::free(memptr);
  memptr = nullptr;
  TheSong().memsize = 0;
}

const char* RefusalText() {
  const std::string& refusal = TheSong().refusal;
  return refusal.empty() ? kNotModuleText : refusal.c_str();
}

const std::string& CutWarning() { return TheSong().cutWarning; }

void PlayingSong::SetMuteMask(unsigned mask) {
  muteMask = mask;
  if (theplayer) theplayer->SetMuteMask(muteMask);
}

void PlayingSong::Reset() {
  if (playing) KwStopPlayModule();
  filename[0] = '\0';
  Enter(TransportState::kNoFile);
  muteMask = 0;
  songLengthTicks = -1;
  listPlaying = false;
  statusText.clear();
  reason.clear();
  noDevice = false;
}

long long PlayingSong::Frame() const { return playing && theplayer ? PlaybackFrame(*theplayer) : 0; }

void PlayingSong::SetLength(long long ticks, bool fromList) {
  songLengthTicks = ticks;
  listPlaying = fromList;
  TransportNotice notice{state, state};
  notice.lengthChanged = true;
  Tell(notice);
}

void PlayingSong::Enter(TransportState next) {
  state = next == TransportState::kStopped && !filename[0] ? TransportState::kNoFile : next;
  playing = next == TransportState::kPlaying || next == TransportState::kPaused;
  if (playing && !followSource) {
    followSource = g_timeout_add(50, [](gpointer) -> gboolean {
      TheSong().Follow();
      return G_SOURCE_CONTINUE;
    }, nullptr);
  } else if (!playing && followSource) {
    g_source_remove(followSource);
    followSource = 0;
  }
}

void PlayingSong::Follow() {
  if (!playing || Transition(TransportCommand::kLoseDevice)) return;
  TransportNotice notice{state, state};
  notice.moved = true;
  Tell(notice);
}

void PlayingSong::Tell(const TransportNotice& notice) {
  // A copy: an observer may add or forget observers (a window closing).
  std::vector<TransportObserver> told = observers;
  for (TransportObserver observer : told) observer(notice);
}

// Reads the chosen file afresh and starts it; a start always plays from the
// beginning with the voices muted as the mask says.
bool PlayingSong::Start(TransportNotice notice) {
  unsigned char* image = LoadModule(filename);
  int status = image ? KwStartPlayModule(image) : -1;
  notice.startStatus = status;
  noDevice = status == 2;  // the output unit could not be found, opened or started
  if (status == 0) {
    Enter(TransportState::kPlaying);
    statusText = SongText("Playing");
    if (theplayer) theplayer->SetMuteMask(muteMask);
    ++starts;
    songLengthTicks = -1;
    listPlaying = lengthLookup && lengthLookup(filename, songLengthTicks);
    notice.started = true;
  } else {
    if (image) KwStopPlayModule();
    Enter(TransportState::kStopped);
    statusText = reason = image ? StartFailureText(status) : "Error loading module";
  }
  notice.after = state;
  Tell(notice);
  return status == 0;
}

void PlayingSong::Stop(const char* text) {
  KwStopPlayModule();
  Enter(TransportState::kStopped);
  statusText = text;
}

// A path too long for filename is not taken.
bool PlayingSong::Take(const char* path) {
  if (!path || std::strlen(path) >= sizeof filename) {
    reason = "path too long";
    return false;
  }
  // A playing song stops only for a file that is a module.
  if (playing) {
    if (int refused = ReplaceModule(path)) {
      reason = refused < 0 ? "Error loading module" : StartFailureText(refused);
      return false;
    }
    Enter(TransportState::kStopped);
  }
  std::strcpy(filename, path);
  return true;
}

bool PlayingSong::Transition(TransportCommand command, const char* path, long long frame) {
  using enum TransportState;
  reason.clear();
  TransportNotice notice{state, state};
  switch (command) {
    case TransportCommand::kChoose: {
      bool wasPlaying = playing;
      if (!Take(path)) {
        if (!path || std::strlen(path) >= sizeof filename) return false;
        // Said in the status line; the song plays on.
        statusText = reason;
        Tell(notice);
        return false;
      }
      if (!wasPlaying) Enter(kStopped);
      statusText = filename;
      break;
    }
    case TransportCommand::kToggle:
      if (playing) {
        Stop("Stopped");
        break;
      }
      if (!filename[0]) return false;
      return Start(notice);
    case TransportCommand::kPlay:
      if (path) {
        if (!Take(path)) return false;
      } else if (!filename[0]) {
        return false;
      } else if (playing) {
        KwStopPlayModule();
      }
      return Start(notice);
    case TransportCommand::kStop:
      if (!playing) return false;
      Stop("Stopped");
      break;
    case TransportCommand::kPause:
    case TransportCommand::kResume: {
      bool on = command == TransportCommand::kPause;
      if (state != (on ? kPlaying : kPaused) || !theplayer || !theplayer->Pause(on)) return false;
      Enter(on ? kPaused : kPlaying);
      statusText = SongText(on ? "Paused" : "Playing");
      break;
    }
    case TransportCommand::kSeek:
      // A paused output stays held through the move.
      if (!playing || !theplayer || !SeekPlayback(std::max(frame, 0LL))) return false;
      notice.seekedTo = std::max(frame, 0LL);
      break;
    case TransportCommand::kLoseDevice: {
      const char* lost = playing && theplayer ? theplayer->OutputLost() : nullptr;
      if (!lost) return false;
      // Copied first: the reason lives in the output unit that Stop deletes.
      reason = std::string("Audio output lost: ") + lost;
      Stop("Stopped");
      Enter(kDeviceLost);
      break;
    }
  }
  notice.after = state;
  Tell(notice);
  return true;
}
