// SPDX-License-Identifier: MIT
// The listening settings, their stage and their file.
#include "listening.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace {

// Each setter limits its value, returns if nothing changed, and otherwise stores it, pushes all
// settings to the output stage through Apply and then tells the observers. Load replaces the
// settings as a whole and takes the same last two steps. Saving is separate from changing:
// SaveSoon starts a timer that ends in Flush, which writes the file through Save.
constexpr char kGroup[] = "listening";

// NaN and infinities give the fallback, as clamping would let NaN through; other values are
// limited, so 1.7 in 0..1 gives 1.
double Held(double value, double low, double high, double otherwise) {
  return std::isfinite(value) ? std::clamp(value, low, high) : otherwise;
}

std::string ConfigFolder() {
  const char* config = g_getenv("XDG_CONFIG_HOME");
  // A relative path is ignored in favour of the home folder.
  if (config && g_path_is_absolute(config)) return std::string(config) + "/kwplay";
  return std::string(g_get_home_dir()) + "/.config/kwplay";
}

gboolean SaveNow(gpointer data) {
  auto* self = static_cast<Listening*>(data);
  self->Flush();
  return G_SOURCE_REMOVE;
}

}  // namespace

Listening::Listening() : stage(std::make_unique<OutputStage>()) {}

Listening& TheListening() {
  static Listening listening;
  return listening;
}

double Listening::GainOf(double volume) {
  // Written as a negation so that NaN takes this branch along with 0, whose logarithm is minus
  // infinity. A volume of 0.5 gives about -6 dB.
  if (!(volume > 0)) return OutputStage::kMinGain;
  return std::clamp(20.0 * std::log10(volume), OutputStage::kMinGain, OutputStage::kMaxGain);
}

void Listening::Apply() {
  // Volume 1 is exactly 0 dB: the stage stays off at the defaults.
  stage->SetGain(settings.volume == 1.0 ? 0.0 : GainOf(settings.volume));
  stage->SetWidth(settings.width);
  stage->SetCrossfeed(settings.crossfeed ? Crossfeed::kDefault : Crossfeed::kOff);
  stage->SetNormalize(settings.normalize);
}

void Listening::SetVolume(double volume) {
  volume = Held(volume, 0.0, 1.0, settings.volume);
  // Compared after limiting, so a control that echoes the value it was just given stops here
  // instead of telling the observers again.
  if (volume == settings.volume) return;
  settings.volume = volume;
  Apply();
  Tell(ListeningChange::kVolume);
}

void Listening::SetWidth(double percent) {
  percent = Held(percent, OutputStage::kMinWidth, OutputStage::kMaxWidth, settings.width);
  if (percent == settings.width) return;
  settings.width = percent;
  Apply();
  Tell(ListeningChange::kWidth);
}

void Listening::SetCrossfeed(bool on) {
  if (on == settings.crossfeed) return;
  settings.crossfeed = on;
  Apply();
  Tell(ListeningChange::kCrossfeed);
}

void Listening::SetNormalize(bool on) {
  if (on == settings.normalize) return;
  settings.normalize = on;
  Apply();
  Tell(ListeningChange::kNormalize);
}

// Belongs to the song, not to the user's settings: it is neither saved nor told to observers.
void Listening::SetSongGain(double db) { stage->SetNormalizeGain(std::isfinite(db) ? db : 0.0); }

void Listening::Observe(ListeningObserver observer) { observers.push_back(std::move(observer)); }

void Listening::Tell(ListeningChange change) {
  for (const ListeningObserver& observer : observers) observer(change);
}

std::string Listening::SettingsFilePath() { return ConfigFolder() + "/settings"; }

void Listening::Load() {
  // Starts from the defaults, so an unreadable file resets every setting to them.
  ListeningSettings read;
  GKeyFile* file = g_key_file_new();
  if (g_key_file_load_from_file(file, SettingsFilePath().c_str(), G_KEY_FILE_NONE, nullptr)) {
    // A key that is missing or does not read keeps its default.
    auto number = [&](const char* key, double low, double high, double otherwise) {
      GError* error = nullptr;
      double value = g_key_file_get_double(file, kGroup, key, &error);
      if (error) {
        g_error_free(error);
        return otherwise;
      }
      return Held(value, low, high, otherwise);
    };
    auto flag = [&](const char* key) {
      GError* error = nullptr;
      bool value = g_key_file_get_boolean(file, kGroup, key, &error);
      if (error) g_error_free(error);
      return !error && value;
    };
    read.volume = number("volume", 0.0, 1.0, read.volume);
    read.width = number("width", OutputStage::kMinWidth, OutputStage::kMaxWidth, read.width);
    read.crossfeed = flag("crossfeed");
    read.normalize = flag("normalize");
  }
  g_key_file_free(file);
  settings = read;
  Apply();
  Tell(ListeningChange::kAll);
}

bool Listening::Save() {
  GKeyFile* file = g_key_file_new();
  g_key_file_set_double(file, kGroup, "volume", settings.volume);
  g_key_file_set_double(file, kGroup, "width", settings.width);
  g_key_file_set_boolean(file, kGroup, "crossfeed", settings.crossfeed);
  g_key_file_set_boolean(file, kGroup, "normalize", settings.normalize);
  // GLib's key file saving does not create missing folders.
  g_mkdir_with_parents(ConfigFolder().c_str(), 0700);
  bool saved = g_key_file_save_to_file(file, SettingsFilePath().c_str(), nullptr);
  g_key_file_free(file);
  return saved;
}

void Listening::SaveSoon() {
  // While a save is pending no second timer starts. The settings are read when it fires, so
  // changes made within the 300 ms go into the same write.
  if (!saveSource) saveSource = g_timeout_add(300, SaveNow, this);
}

void Listening::Flush() {
  if (!saveSource) return;
  // Called from the timer itself too, which then ends by returning G_SOURCE_REMOVE.
  if (GSource* source = g_main_context_find_source_by_id(nullptr, saveSource); source && !g_source_is_destroyed(source))
    if (g_main_current_source() != source) g_source_remove(saveSource);
  saveSource = 0;
  Save();
}
