// SPDX-License-Identifier: MIT
// MPRIS2 on the session bus, so media keys and the sound menu control the
// player: an adapter that observes the song and asks the song and the queue.
// Threading: the GTK main thread (GDBus calls its handlers there).
#pragma once

#include <gtk/gtk.h>

#include "listening.h"
#include "playing_song.h"

// Registers org.mpris.MediaPlayer2 and .Player on the application's bus
// connection and takes the name org.mpris.MediaPlayer2.kwplay; nothing
// without a session bus.
void SetUpBus(GApplication* app, GtkWindow* window);
void TearDownBus();

// Tell the bus what changed (PropertiesChanged, Seeked).
void BusPlaybackChanged();
void BusMetadataChanged();
// Observes the listening settings: PropertiesChanged for Volume.
void BusListeningChanged(ListeningChange change);
void BusSeeked(long long frame);
// Observes the song: a new track id for every start, Seeked for a seek,
// PropertiesChanged for the rest.
void BusFollowSong(const TransportNotice& notice);
