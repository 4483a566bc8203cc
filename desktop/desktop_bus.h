// SPDX-License-Identifier: MIT
// MPRIS2 on the session bus, so media keys and the sound menu control the
// player: an adapter that observes the song and asks the song and the queue.
// Threading: the GTK main thread (GDBus calls its handlers there).
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <string>

#include "listening.h"
#include "message_line.h"
#include "playing_song.h"

// The MPRIS object's own state, from SetUpBus to TearDownBus: instance data
// of the window that owns it.
struct MprisObject {
  GApplication* busApp = nullptr;
  GtkWindow* busWindow = nullptr;  // the player's window: raised, and its toggles follow the bus
  MessageLine* line = nullptr;     // the window's, where a Play or Next that fails is said
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint objects[2] = {};
  guint nameId = 0;
  unsigned trackNumber = 0;  // a new track id for every song started
  // What the bus was last told, so only changes are signalled.
  std::map<std::string, GVariant*> told;
};

// Registers org.mpris.MediaPlayer2 and .Player on the application's bus
// connection and takes the name org.mpris.MediaPlayer2.kwplay; nothing
// without a session bus.
void SetUpBus(MprisObject& m, GApplication* app, GtkWindow* window, MessageLine& line);
void TearDownBus(MprisObject& m);

// Tell the bus what changed (PropertiesChanged, Seeked).
void BusPlaybackChanged(MprisObject& m);
void BusMetadataChanged(MprisObject& m);
void BusSeeked(MprisObject& m, long long frame);
// Observes the song: a new track id for every start, Seeked for a seek,
// PropertiesChanged for the rest.
void BusFollowSong(MprisObject& m, const TransportNotice& notice);
// Observes the listening settings: PropertiesChanged for Volume.
void BusListeningChanged(MprisObject& m, ListeningChange change);
