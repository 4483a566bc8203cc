// SPDX-License-Identifier: MIT
// The listening settings' owner: volume, stereo width, crossfeed and
// normalising, the output stage (kwplay/output_stage.h) that applies them to
// the device's stream after the exact one, and the file that keeps them
// between runs. With every setting at its default the stage is off and the
// device plays the exact 8-bit stream.
// Threading: the GTK main thread; the device's thread reads the stage alone
// (its settings are atomics).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kwplay/output_stage.h"

struct ListeningSettings {
  double volume = 1.0;   // 0..1; 1 is the exact level (0 dB)
  double width = 100.0;  // stereo width, percent (0..200)
  bool crossfeed = false;
  bool normalize = false;
};

// Which setting a change touched.
enum class ListeningChange { kVolume, kWidth, kCrossfeed, kNormalize, kAll };
using ListeningObserver = std::function<void(ListeningChange change)>;

class Listening {
 public:
  Listening();

  const ListeningSettings& Settings() const { return settings; }
  OutputStage& Stage() { return *stage; }

  // Each holds its value to its range, applies it to the stage at once (the
  // stage glides to it over one block) and tells the observers, when it
  // changed anything.
  void SetVolume(double volume);
  void SetWidth(double percent);
  void SetCrossfeed(bool on);
  void SetNormalize(bool on);
  // The playing song's normalising gain (dB), as its loudness gives it; 0 while unknown.
  void SetSongGain(double db);

  // The gain (dB) a volume plays at: 20 log10 v, no lower than the stage's floor.
  static double GainOf(double volume);

  // Observers are told, in the order they were added, after every change.
  void Observe(ListeningObserver observer);
  void ForgetObservers() { observers.clear(); }

  // The kept settings: XDG config folder, kwplay/settings (a key file).
  // Load reads them (defaults for what the file lacks or holds out of range;
  // observers are told); Save writes them now, SaveSoon a moment after the
  // last change of a drag.
  static std::string SettingsFilePath();
  void Load();
  bool Save();
  void SaveSoon();
  // Drops a save still waiting, after writing it.
  void Flush();

 private:
  void Apply();
  void Tell(ListeningChange change);

  ListeningSettings settings;
  std::unique_ptr<OutputStage> stage;
  std::vector<ListeningObserver> observers;
  unsigned saveSource = 0;
};

// The one instance: the window, its controls, the bus and the tests.
Listening& TheListening();
