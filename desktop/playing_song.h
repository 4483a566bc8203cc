// SPDX-License-Identifier: MIT
// The playing song: the one owner of the chosen file, its image, the module,
// its length, the mute mask and the pause, and the transport's state machine
// that every command goes through.
// Threading: the GTK main thread; the audio thread reads only what the core
// hands it (theplayer and the image the module was built over).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class Module;

// No file → Stopped ⇄ Playing ⇄ Paused; a lost output leaves DeviceLost,
// which Play leaves as Stopped does.
enum class TransportState { kNoFile, kStopped, kPlaying, kPaused, kDeviceLost };

enum class TransportCommand {
  kChoose,      // takes path as the chosen file; a playing song stops only for a module
  kToggle,      // the Start/Stop button: stops a playing song, else starts the chosen file
  kPlay,        // plays path (the chosen file when null) from its start
  kStop,
  kPause,
  kResume,
  kSeek,        // moves the playing song to frame
  kLoseDevice,  // stops a song whose output went away; refused while the output is there
};

// KwStartPlayModule's status for a start this transition tried; -1 when the
// file could not be read.
constexpr int kNoStart = -2;

// The one notice of a transition that changed anything.
struct TransportNotice {
  TransportState before, after;
  bool started = false;       // a song started from its beginning
  int startStatus = kNoStart;
  long long seekedTo = -1;    // the frame of a seek; -1 when none
  bool lengthChanged = false;  // the playing song's length or its place in the list
  bool moved = false;          // a look at the playing song's clock (Follow): it played on
};

// A function, or a view's member bound to its instance.
using TransportObserver = std::function<void(const TransportNotice&)>;

// Asked at every start what is known of the file's length, before anyone is
// told: ticks of one pass, -1 while unknown; true when the list plays the file
// (its end plays the next).
using LengthLookup = bool (*)(const char* path, long long& ticks);

class PlayingSong {
 public:
  // The transport's one way in. True when the command took effect; else
  // Reason() says why (empty when there was nothing to do). A lost device
  // leaves its reason there too.
  bool Transition(TransportCommand command, const char* path = nullptr, long long frame = 0);

  TransportState State() const { return state; }
  bool Paused() const { return state == TransportState::kPaused; }
  // Where the playing song is, in frames from its start; 0 when none plays.
  long long Frame() const;
  // What the status line says: the chosen file, "Playing: NAME", "Stopped", a failure.
  const std::string& StatusText() const { return statusText; }
  const std::string& Reason() const { return reason; }

  // Observers are told, in the order they were added, after every transition.
  void Observe(TransportObserver observer) { observers.push_back(observer); }
  void ForgetObservers() { observers.clear(); }
  // Who knows the lengths (the queue); without one a start's length is unknown.
  void LookUpLengthsWith(LengthLookup lookup) { lengthLookup = lookup; }
  // How many songs started so far: a measurement of a song that has since
  // given way is dropped by it.
  unsigned Starts() const { return starts; }

  // The playing song's length as the list knows it, and whether the list
  // plays it (its end plays the next); observers are told.
  void SetLength(long long ticks, bool fromList);

  // One look at the playing song, every 50 ms while one plays (its own timer;
  // tests call it directly): an output that went away stops it (kLoseDevice),
  // else observers hear that it moved on, and follow its position, its
  // voices and the end of its passes.
  void Follow();

  // The last start tried found no sound device: the list tries no further
  // songs, which would only find none either. ForgetNoDevice lets it speak
  // only of the starts that follow.
  bool NoDevice() const { return noDevice; }
  void ForgetNoDevice() { noDevice = false; }

  // Mutes voice v when bit v is set; kept across songs.
  void SetMuteMask(unsigned mask);

  // Back to a fresh session's song: a playing song stops, and the chosen
  // file, its length and the mute mask are forgotten (state kNoFile). Nobody
  // is told: the views are set up anew after it. The image stays until
  // CleanUp or the next load.
  void Reset();

  // The names the window's design uses for them (desktop_player.h refers to these).
  unsigned char* memptr = nullptr;  // the chosen file, read whole (malloc); freed at the next load or exit
  size_t memsize = 0;               // bytes in memptr
  Module* themodule = nullptr;
  char filename[512] = "";          // path of the chosen file; empty until one is chosen
  bool playing = false;             // Playing or Paused

  unsigned muteMask = 0;            // bit v mutes voice v
  long long songLengthTicks = -1;   // one pass of the playing song; -1 while unknown
  bool listPlaying = false;         // the playing song came from the list: its end plays the next
  // Of the file read last: why it cannot play when it is cut short before its
  // patterns end, and the warning of one padded to play; else empty
  // (RefusalText, CutWarning).
  std::string refusal, cutWarning;

 private:
  bool Start(TransportNotice notice);
  void Stop(const char* text);
  void Enter(TransportState next);
  bool Take(const char* path);
  void Tell(const TransportNotice& notice);

  TransportState state = TransportState::kNoFile;
  unsigned followSource = 0;  // the timer that runs Follow while a song plays
  std::string statusText, reason;
  std::vector<TransportObserver> observers;
  LengthLookup lengthLookup = nullptr;
  unsigned starts = 0;
  bool noDevice = false;
};

// The one instance, for the window, its adapters and the tests.
PlayingSong& TheSong();

// The file image and the objects built over it, owned by TheSong() and named
// here as the window's design names them.
extern unsigned char*& memptr;  // the chosen file, read whole (malloc); freed at the next load or exit
extern Module*& themodule;

unsigned char* LoadModule(const char* path);
// Reads the file and checks that this player can read it before anything
// playing is touched: -1 when it cannot be read, 1 when it is not a module
// (nothing changed either way); 0 when playback was stopped and the new
// image took the old one's place in memptr.
int ReplaceModule(const char* path);
int KwStartPlayModule(void* image);
int KwStopPlayModule();
void CleanUp();
// Of the file LoadModule or ReplaceModule read last: why it cannot play (a
// module cut short before its patterns end, else "Not a recognized module
// format"), and the warning of one cut short in its sound data, padded to play
// ("cut.kwm is truncated, 40 bytes missing: played as silence"; else empty).
const char* RefusalText();
const std::string& CutWarning();

extern char (&filename)[512];  // path of the chosen file; empty until one is chosen
extern const bool& playing;    // written by the owner's transitions alone
