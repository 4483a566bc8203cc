// SPDX-License-Identifier: MIT
// A song's loudness (kwplay/loudness.h), measured once per song on a worker
// thread and kept with the list entry's other details, and the normalising
// gain it gives the playing song when the listener asked for normalising.
// Sits above the playing song, the list model and the listening settings;
// the details window and the window use it.
// Threading: the GTK main thread; only the measuring runs on a worker.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "kwplay/loudness.h"
#include "listening.h"
#include "playing_song.h"

// What a list entry of that file holds, when one was measured.
bool KnownLoudness(const char* path, Loudness& loudness);

// Measures the file's loudness on a worker (at once when known), keeps it
// with the list's entries of that file and calls done on the main thread;
// `measured` is false when the file could not be read as a module.
using LoudnessDone = void (*)(const std::string& path, bool measured, const Loudness& loudness, gpointer data);
void MeasureSongLoudness(const char* path, LoudnessDone done, gpointer data);


// Observers: a started song, or normalising switched on, measures the playing
// song when it must and hands its track gain to the stage.
void NormalizeStartedSong(const TransportNotice& notice);
void NormalizeOnSwitch(ListeningChange change);
