// SPDX-License-Identifier: MIT
// kwplay-app, the desktop player: the names of its window's design and the
// functions of its window, commands, module control and drawing view.
// Threading: everything here runs on the GTK main thread, except Draw, which the
// core calls on the audio thread after every tick with the window's DrawView.
//
// The map of desktop/, each file including and calling only what sits below
// it: at the bottom the playing song's owner (playing_song.h: the image, the
// module, the file, the length, the mute mask, the pause and the device, with
// the transport's state machine, its one Transition and its one notice, and
// its own 50 ms look at the clock) and the playlist model (playlist.h: the
// KwPlaylist object, a GListModel whose instance data owns the entries, the
// mark, shuffle, repeat, passes, the measuring, the adding and the saved
// file; within it playlist_file.cpp over playlist_adding.cpp over
// playlist.cpp), which never plays and never shows; beside them the listening
// settings' owner (listening.h: volume, width, crossfeed, normalising, the
// stage the device plays through, the file that keeps them); above them the
// message line (message_line.h: the window's MessageLine, handed at set-up to
// the queue, the transport commands and every view that speaks, and where the
// model's `say` points); the device's word (output_problems.h; whether the
// last start found no device is the song's own fact); a song's loudness,
// measured once and kept with its entry, which gives normalising its gain
// (song_loudness.h); the queue (play_queue.h), which asks the list what comes
// next and the song to play it, tells the song the length of what it starts
// (measuring one the list does not know), and follows the song's clock to the
// end of a song's passes; the transport commands (transport.h); then the
// views and adapters, each holding the widgets the window handed it (position
// bar, voices, listening controls, details and export in player_panel.h, the
// list's view, MPRIS in desktop_bus.h), which observe the song's notices and
// change playback only by asking the song or the queue. A view's state (the
// message line's, the oscilloscope's, the position bar's, the voices', the
// list view's, the device's word, the export's) is the window's instance
// data: a MainWindow member handed to the view at set-up and reached in its
// callbacks through their user data or the observer bound to it, never
// through a global; the oscilloscope's reaches the audio thread as the data
// of the core's tick hook. And on top the window (MainWindow, startup.cpp:
// its widgets and dialogs, looked up or made once), its commands (commands.cpp:
// Play, and Open, which hands a playlist or an archive of several modules to
// the list and the queue) and actions (window_actions.h) and main. The song's
// views beside the oscilloscope (song_views.h: the pattern view in
// pattern_panel.h, the voice scopes in voice_scopes.h) are one object the
// window owns, told the song's notices, with their own show/hide actions.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "desktop_bus.h"
#include "message_line.h"
#include "output_problems.h"
#include "player_panel.h"
#include "playing_song.h"
#include "playlist_view.h"

// draw_view.cpp: the oscilloscope's state, which the window owns. The core's
// tick hook hands it to Draw on the audio thread; the view redraws on the
// next frame once the count moved.
struct DrawView {
  std::atomic<unsigned> blocksReady{0};  // bumped by the audio thread after every tick
  unsigned blocksShown = 0;              // what the view last drew; main thread
};

class SongViews;
struct SongViewsDeleter {
  void operator()(SongViews* views) const;
};

// startup.cpp: the window, built once from the interface file. Its widgets
// are looked up there, once, and nowhere else: the window keeps them as named
// members and hands each view the ones it shows. A widget the interface file
// lacks stays null, and the window works without it.
struct MainWindow {
  GtkBuilder* nibRef = nullptr;   // the loaded interface file
  GtkWindow* window = nullptr;    // "MainWindow"
  GtkWidget* view = nullptr;      // "ZMQV-1", the drawing view
  // Its state, which the core's tick hook points at while the window is up.
  // Held apart so that resetting the window leaves the atomic in place.
  std::unique_ptr<DrawView> scope;
  guint redrawTick = 0;           // the view's tick callback over it
  GtkLabel* status = nullptr;     // "ZMQV-130", the status line
  GtkButton* startStop = nullptr;  // "ZMQV-128", Start Play / Stop Play
  GtkLabel* message = nullptr;    // "Message"
  MessageLine messages;           // the message line over it
  DeviceWord deviceWord;          // what the device's trouble put in the message line
  GtkColumnView* list = nullptr;  // "Playlist"
  ListView listView;              // the list's view over it
  GtkRange* seek = nullptr;       // "Seek"
  GtkLabel* elapsed = nullptr;    // "Elapsed"
  GtkLabel* length = nullptr;     // "Length"
  GtkButton* pause = nullptr;     // "Pause"
  GtkBox* voices = nullptr;       // "Voices"
  GtkSpinButton* passes = nullptr;  // "Passes"
  PositionBar bar;                // the position bar and pause over the four above
  VoiceMeters voiceMeters;        // the meters and mute toggles built into "Voices"
  Exporter exporter;              // the export, its dialog and progress window
  GtkWidget* songViews = nullptr;           // "SongViews", holding the two below
  GtkDrawingArea* patternView = nullptr;    // "PatternView"
  GtkDrawingArea* voiceScopes = nullptr;    // "VoiceScopes"
  std::unique_ptr<SongViews, SongViewsDeleter> views;  // the pattern view and voice scopes (song_views.h)
  ListeningWidgets listening;     // "Volume", "Width", "Crossfeed", "Normalize"
  GtkFileChooserNative* gEventProc = nullptr;  // the Open dialog while it is up
  GtkFileChooserNative* addDialog = nullptr;   // the Add Files/Folders dialog while it is up
  GtkFileChooserNative* listDialog = nullptr;  // the Import or Export Playlist dialog while it is up
  MprisObject bus;                // the window's MPRIS object
  const char* interfacePath = nullptr;
  int startStatus = -1;           // the last StartUp's result; -1 until one succeeded
};

MainWindow& TheWindow();

// The window's design names, as references into it.
extern GtkBuilder*& nibRef;
extern GtkWindow*& window;
extern GtkWidget*& view;
extern GtkFileChooserNative*& gEventProc;

// commands.cpp: the button, the status line and the Open dialog.

void MainEventHandler(GSimpleAction* action, GVariant* parameter, gpointer userData);
void ExecutePlay();
void ExecuteOpen();
void OpenFileCallBack(GtkNativeDialog* dialog, int response, gpointer userData);
void OpenTheFile(GFile* reply);
// AddPaths' callback for files opened to be played: the first of those
// added (at firstPosition) that can be played, plays.
void PlayFirstAdded(int firstPosition);
void ShowAbout();
void SetModuleName(const char* text);
void SwitchButton();
// The status line and the button follow every transition of the song.
void ShowTransport(const TransportNotice& notice);

// startup.cpp: the application, the window's start-up and the way out.
// The application; activating it runs StartUp with the interface file at uiPath.
GtkApplication* NewDesktopApplication(const char* uiPath);
// Loads the interface file, installs the menu bar, the commands and the view's
// handlers and shows the window: 0, or -1 after printing why it cannot start.
int StartUp(GtkApplication* app, const char* uiPath);
// After the main loop: stops playback, frees the image, prints "Bye"; returns 0.
int ShutDown();
// The application's "open": adds the files to the list and, once they are
// in, plays the first that can be played.
void OpenFiles(GApplication* app, GFile** files, int count, const char* hint, gpointer data);

// cairo_drawing.cpp: called before GTK starts. Has GTK draw with cairo, no
// GL, unless GSK_RENDERER is set: a far smaller process for a window this
// plain.
void PreferCairoDrawing();

// draw_view.cpp: the oscilloscope.
constexpr int kDrawnFrames = 441;  // frames 0..440 of each block
constexpr int kViewWidth = 441, kViewHeight = 140;  // the size the traces are laid out for

// The core's tick hook, with the window's DrawView as its data.
void Draw(void* scope);
void ViewEventHandler(GtkDrawingArea* area, cairo_t* context, int width, int height, gpointer userData);
// The view's tick callback, with the window's DrawView as its data.
gboolean RedrawOnNewBlock(GtkWidget* widget, GdkFrameClock* clock, gpointer scope);
// Draws the traces scaled from kViewWidth x kViewHeight to width x height:
// the drawn frames across the width, the two channels over the height.
void ExecuteDraw(cairo_t* context, int width = kViewWidth, int height = kViewHeight);
