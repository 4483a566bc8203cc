// SPDX-License-Identifier: MIT
// What the window shows and controls of the playing song beyond the view:
// the position bar and seeking, pause, the voice meters and mute toggles,
// the song details window, and the export to a file.
// Threading: the GTK main thread; the playing song is read through the core's
// atomic accessors, and an export renders on its own worker thread.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "message_line.h"
#include "playing_song.h"

// The window's widgets the panel shows; any may be null.
struct PanelWidgets {
  GtkRange* seek;
  GtkLabel* elapsed;
  GtkLabel* length;
  GtkButton* pause;
  GtkBox* voices;   // the meters and toggles are built into it
};
// The position bar's state, which the window owns: the widgets it handed over.
struct PositionBar {
  GtkRange* seekBar = nullptr;
  GtkLabel* elapsedLabel = nullptr;
  GtkLabel* lengthLabel = nullptr;
  GtkButton* pauseButton = nullptr;
};
// The voices' state, which the window owns: the widgets built into its box.
struct VoiceMeters {
  GtkLevelBar* meters[4] = {};
  GtkToggleButton* toggles[4] = {};
};

// The bar, pause and the voices over the window's widgets.
void SetUpPlayerPanel(PositionBar& bar, VoiceMeters& voices, const PanelWidgets& widgets);
void TearDownPlayerPanel(PositionBar& bar, VoiceMeters& voices);

// Shows the pause button and the bar as the song is now.
void PlaybackChanged(const PositionBar& bar);
// The bar, the pause button and the voice meters follow every notice of the
// song: its transitions and its clock.
void FollowTransport(const PositionBar& bar, const VoiceMeters& voices, const TransportNotice& notice);

// Hold or resume the output, and move the playing song to frame exactly,
// through the song's transitions; false when nothing plays.
bool SetPaused(bool on);
bool SeekTo(long long frame);
long long PlayingFrame();

// voice_meters.cpp: a level meter and a mute toggle per voice, built into box
// (null: forget them).
void SetUpVoices(VoiceMeters& voices, GtkBox* box);
void UpdateVoiceMeters(const VoiceMeters& voices);
// Mutes or unmutes the voice, and its toggle shows it.
void SetMute(const VoiceMeters& voices, int voice, bool on);
GtkToggleButton* MuteToggle(const VoiceMeters& voices, int voice);
double MeterValue(const VoiceMeters& voices, int voice);

// listening_controls.cpp: the volume (0..1) and width (0..200 %) sliders and
// the crossfeed and normalising switches; any may be null. They follow the
// listening settings (listening.h) and change them only by asking. The
// widgets are the window's, which outlive the observer SetUp adds (the
// window forgets the observers when it goes).
struct ListeningWidgets {
  GtkRange* volume = nullptr;     // "Volume", 0..1
  GtkRange* width = nullptr;      // "Width", stereo width 0..200 %
  GtkCheckButton* crossfeed = nullptr;  // "Crossfeed"
  GtkCheckButton* normalize = nullptr;  // "Normalize"
};
void SetUpListeningControls(const ListeningWidgets& widgets);

// "kwplay --info" lines for the image of a module file, but for its loudness,
// which the details window measures in the background and adds last.
std::string SongDetailsText(const unsigned char* image, size_t size, const char* path);
// What goes wrong is said in the message line.
void ShowSongDetails(GtkWindow* parent, MessageLine& line);

// Export: one export at a time, rendered on a worker thread. Its state, which
// the window owns; the job is the worker's until it finishes.
struct ExportJob;
struct Exporter {
  ExportJob* running = nullptr;
  GtkWindow* parent = nullptr;        // the player's window
  MessageLine* line = nullptr;        // the window's, where the export speaks
  GtkWindow* window = nullptr;        // the progress window while an export runs
  GtkProgressBar* progress = nullptr;
  guint watchSource = 0;
  GtkFileChooserNative* dialog = nullptr;  // the file dialog while it is up
};
// Renders the current file (passes, or seconds when > 0) to path, with a
// progress window and Cancel. False (with a message) when it cannot start.
bool StartExport(Exporter& ex, const std::string& path, double seconds);
// The window the export's dialog and progress window stand over, and its message line.
void SetUpExport(Exporter& ex, GtkWindow* parent, MessageLine& line);
// Asks for the file, with WAV and FLAC as the dialog's file formats; the
// name's extension is made the chosen format's, then StartExport.
void ExecuteExport(Exporter& ex);
GtkFileChooserNative* GetExportDialog(const Exporter& ex);  // the file dialog while it is up
void CloseExportDialog(Exporter& ex);
bool ExportRunning(const Exporter& ex);
// Waits for the worker to stop; its file is removed.
void CancelExport(Exporter& ex);
// The progress window while an export runs; else null.
GtkWindow* ExportWindow(const Exporter& ex);
