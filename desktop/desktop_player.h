// SPDX-License-Identifier: MIT
// kwplay-app, the desktop player: the names of its window's design and the
// functions of its window, commands, module control and drawing view.
// Threading: everything here runs on the GTK main thread, except Draw, which the
// core calls on the audio thread after every tick.
//
// The map of desktop/, calls going downward only: at the bottom the playing
// song's owner (playing_song.h: the image, the module, the file, the
// transport's state machine) and the playlist model (playlist*.cpp), which
// never plays anything; above them the queue (play_queue.h), which asks the
// list what comes next and the song to play it; then the views and adapters
// (status line and button, position bar, voices, the device's word, the
// list's view, MPRIS, export), which observe the song's notices and change
// playback only through PlayingSong::Transition; the commands, the window's
// start-up and main on top.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <string>

#include "playing_song.h"

// playing_song.cpp: the file image and the objects built over it, owned by
// TheSong() and named here as the window's design names them.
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

// commands.cpp: the button, the status line and the Open dialog.
extern GtkFileChooserNative* gEventProc;  // the Open dialog while it is up

void MainEventHandler(GSimpleAction* action, GVariant* parameter, gpointer userData);
void ExecutePlay();
void ExecuteOpen();
void OpenFileCallBack(GtkNativeDialog* dialog, int response, gpointer userData);
void OpenTheFile(GFile* reply);
void ShowAbout();
void SetModuleName(const char* text);
void SwitchButton();
// The status line and the button follow every transition of the song.
void ShowTransport(const TransportNotice& notice);

// startup.cpp: the interface file, the window and the way out.
extern GtkBuilder* nibRef;  // the loaded interface file
extern GtkWindow* window;   // "MainWindow"
extern GtkWidget* view;     // "ZMQV-1", the drawing view
extern const char* interfacePath;

// The application; activating it runs StartUp with the interface file at uiPath.
GtkApplication* NewDesktopApplication(const char* uiPath);
// Loads the interface file, installs the menu bar, the commands and the view's
// handlers and shows the window: 0, or -1 after printing why it cannot start.
int StartUp(GtkApplication* app, const char* uiPath);
// After the main loop: stops playback, frees the image, prints "Bye"; returns 0.
int ShutDown();
// The result of the last StartUp; -1 until one succeeded.
extern int startStatus;

// cairo_drawing.cpp: called before GTK starts. Has GTK draw with cairo, no
// GL, unless GSK_RENDERER is set: a far smaller process for a window this
// plain.
void PreferCairoDrawing();

// draw_view.cpp: the oscilloscope.
constexpr int kDrawnFrames = 441;  // frames 0..440 of each block
constexpr int kViewWidth = 441, kViewHeight = 140;  // the size the traces are laid out for

void Draw();
void ViewEventHandler(GtkDrawingArea* area, cairo_t* context, int width, int height, gpointer userData);
gboolean RedrawOnNewBlock(GtkWidget* widget, GdkFrameClock* clock, gpointer userData);
// Draws the traces scaled from kViewWidth x kViewHeight to width x height:
// the drawn frames across the width, the two channels over the height.
void ExecuteDraw(cairo_t* context, int width = kViewWidth, int height = kViewHeight);
