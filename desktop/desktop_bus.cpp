// SPDX-License-Identifier: MIT
// MPRIS2 over GDBus (org.mpris.MediaPlayer2 and .Player), and the files the
// desktop or a second instance hands over.
#include "desktop_bus.h"

#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kwplay/module.h"
#include "kwplay/song_stream.h"
#include "kwplay/sound_player.h"
#include "playlist.h"
#include "transport.h"

namespace {

// Puts the player on the session bus and carries traffic both ways. Inward, MethodCall and
// SetProperty turn bus requests into transport commands, window actions or settings, while
// GetProperty computes each answer from the song, list and settings at the moment of asking.
// Outward, the Bus... functions signal changes, and EmitChanged compares each value with the copy
// in told so that a repeat is not sent. They share one MprisObject, passed to GDBus as user data,
// so it must stay at its address from SetUpBus to TearDownBus; in between, a non-null connection
// marks the bus as set up.
const char kPath[] = "/org/mpris/MediaPlayer2";
const char kRoot[] = "org.mpris.MediaPlayer2";
const char kPlayer[] = "org.mpris.MediaPlayer2.Player";
// The path MPRIS reserves for "no current track"; it still has to be a valid object path, since
// trackid is sent as one.
const char kNoTrack[] = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// GDBus checks member names, argument types and property access against this XML before it calls a
// handler, which is why the handlers unpack values without testing their types. A property added
// here also needs its branch in PlayerProperty or RootProperty, or reading it ends in an error.
const char kInterfaces[] = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="Fullscreen" type="b" access="read"/>
    <property name="CanSetFullscreen" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="LoopStatus" type="s" access="readwrite"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Shuffle" type="b" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// Multiplies before dividing, so parts of a second survive the integer arithmetic: one and a half
// times kFramesPerSecond frames give 1500000. What remains below a microsecond is cut off.
gint64 Micros(long long frames) { return frames * G_USEC_PER_SEC / kFramesPerSecond; }

// With trackNumber 3 a playing song is /org/kwplay/Desktop/Track/3. SetPosition compares against
// this same string, so an id from before the latest start no longer matches.
std::string TrackId(const MprisObject& m) {
  return playing ? "/org/kwplay/Desktop/Track/" + std::to_string(m.trackNumber) : kNoTrack;
}

// playing stays true through a pause, so it is tested first and Paused() only tells the two
// playing states apart.
const char* Status() { return !playing ? "Stopped" : TheSong().Paused() ? "Paused" : "Playing"; }

// When stopped the dictionary holds just the track id. The other keys are left out when their
// value is not known, rather than sent empty.
GVariant* Metadata(const MprisObject& m) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(TrackId(m).c_str()));
  if (playing && themodule) {
    // A GVariant string must be UTF-8, and a song name is plain bytes; the repaired copy is ours
    // to free.
    char* title = g_utf8_make_valid(themodule->GetSongName(), -1);
    g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(title));
    g_free(title);
    // A negative length means it is not known, so the key is left out until BusMetadataChanged or
    // a later change sends it.
    if (TheSong().songLengthTicks >= 0)
      g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(Micros(TheSong().songLengthTicks * kBlockFrames)));
    // The conversion returns null for a path that is not absolute; the song then goes out without
    // a URL.
    if (char* uri = g_filename_to_uri(filename, nullptr, nullptr)) {
      g_variant_builder_add(&b, "{sv}", "xesam:url", g_variant_new_string(uri));
      g_free(uri);
    }
  }
  return g_variant_builder_end(&b);
}

bool HasList() { return EntryCount() > 0; }

// Returns a new floating value, or null for a name it does not know. GetProperty turns that null
// into a D-Bus error, but EmitChanged does not check for it, so the names it is given must all
// have a branch here.
GVariant* PlayerProperty(const MprisObject& m, const char* name) {
  if (!std::strcmp(name, "PlaybackStatus")) return g_variant_new_string(Status());
  if (!std::strcmp(name, "LoopStatus")) return g_variant_new_string(ThePlaylist().repeatOn ? "Playlist" : "None");
  if (!std::strcmp(name, "Rate") || !std::strcmp(name, "MinimumRate") || !std::strcmp(name, "MaximumRate"))
    return g_variant_new_double(1.0);
  if (!std::strcmp(name, "Volume")) return g_variant_new_double(TheListening().Settings().volume);
  if (!std::strcmp(name, "Shuffle")) return g_variant_new_boolean(ThePlaylist().shuffleOn);
  if (!std::strcmp(name, "Metadata")) return Metadata(m);
  if (!std::strcmp(name, "Position")) return g_variant_new_int64(Micros(TheSong().Frame()));
  // Both directions get the same answer, whatever entry is playing: a list with one entry already
  // counts.
  if (!std::strcmp(name, "CanGoNext") || !std::strcmp(name, "CanGoPrevious")) return g_variant_new_boolean(HasList());
  if (!std::strcmp(name, "CanPlay")) return g_variant_new_boolean(playing || filename[0] || HasList());
  if (!std::strcmp(name, "CanPause")) return g_variant_new_boolean(playing);
  // Stricter than the length in Metadata: a length of 0 ticks is still listed there but leaves
  // nothing to seek in.
  if (!std::strcmp(name, "CanSeek")) return g_variant_new_boolean(playing && TheSong().songLengthTicks > 0);
  if (!std::strcmp(name, "CanControl")) return g_variant_new_boolean(TRUE);
  return nullptr;
}

// These answers are constants, so they need no MprisObject and are not among the values
// EmitChanged tracks.
GVariant* RootProperty(const char* name) {
  if (!std::strcmp(name, "CanQuit") || !std::strcmp(name, "CanRaise")) return g_variant_new_boolean(TRUE);
  if (!std::strcmp(name, "Fullscreen") || !std::strcmp(name, "CanSetFullscreen") || !std::strcmp(name, "HasTrackList"))
    return g_variant_new_boolean(FALSE);
  if (!std::strcmp(name, "Identity")) return g_variant_new_string("kwplay");
  if (!std::strcmp(name, "DesktopEntry")) return g_variant_new_string("org.kwplay.Desktop");
  if (!std::strcmp(name, "SupportedUriSchemes")) {
    const char* schemes[] = {"file"};
    // The count is passed explicitly, so the array needs no closing null.
    return g_variant_new_strv(schemes, 1);
  }
  if (!std::strcmp(name, "SupportedMimeTypes")) {
    const char* types[] = {"audio/x-kwplay-module"};
    return g_variant_new_strv(types, 1);
  }
  return nullptr;
}

// GDBus expects either a value or a set error, so a null from the lookup must not leave here
// without one.
GVariant* GetProperty(GDBusConnection*, const char*, const char*, const char* iface, const char* name, GError** error,
                      gpointer self) {
  const MprisObject& m = *static_cast<const MprisObject*>(self);
  GVariant* value = !std::strcmp(iface, kPlayer) ? PlayerProperty(m, name) : RootProperty(name);
  if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
  return value;
}

// The interface name is ignored because only the Player interface declares writable properties.
// Returning FALSE requires the error to be set; TRUE reports success, which is also what setting
// Rate gets, though nothing changes.
gboolean SetProperty(GDBusConnection*, const char*, const char*, const char*, const char* name, GVariant* value,
                     GError** error, gpointer self) {
  MprisObject& m = *static_cast<MprisObject*>(self);
  GtkWindow* busWindow = m.busWindow;
  if (!std::strcmp(name, "LoopStatus")) {
    const char* loop = g_variant_get_string(value, nullptr);
    // Repeat is a single on/off switch here, so "Track" is accepted as on and reads back as
    // "Playlist".
    bool on = !std::strcmp(loop, "Playlist") || !std::strcmp(loop, "Track");
    if (!on && std::strcmp(loop, "None")) {
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "LoopStatus is None, Track or Playlist");
      return FALSE;
    }
    // With a window the change goes through its action, so the toggle shown there follows; without
    // one the model is set directly.
    if (busWindow) g_action_group_change_action_state(G_ACTION_GROUP(busWindow), "repeat", g_variant_new_boolean(on));
    else ThePlaylist().repeatOn = on;
  } else if (!std::strcmp(name, "Shuffle")) {
    bool on = g_variant_get_boolean(value);
    if (busWindow) g_action_group_change_action_state(G_ACTION_GROUP(busWindow), "shuffle", g_variant_new_boolean(on));
    else SetShuffle(on, playing ? ThePlaylist().playingEntry : nullptr);  // the song playing now opens the round
  } else if (!std::strcmp(name, "Volume")) {
    // Held to 0..1, as the slider is; the change is told as the slider's is.
    TheListening().SetVolume(g_variant_get_double(value));
    // Leaves early because Volume is not among the names BusPlaybackChanged compares;
    // BusListeningChanged signals it.
    return TRUE;
  } else if (std::strcmp(name, "Rate")) {
    // Rate stays at 1.0: the player plays at one speed.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s cannot be set", name);
    return FALSE;
  }
  BusPlaybackChanged(m);
  return TRUE;
}

// Each invocation must be answered exactly once. The branches fall through to the single reply at
// the end, except Quit, which replies itself and returns.
void MethodCall(GDBusConnection*, const char*, const char*, const char* iface, const char* method,
                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  MprisObject& m = *static_cast<MprisObject*>(self);
  if (!std::strcmp(iface, kRoot)) {
    if (!std::strcmp(method, "Raise")) {
      if (m.busWindow) gtk_window_present(m.busWindow);
    } else if (!std::strcmp(method, "Quit")) {
      // The reply goes out before quitting is asked for, so the caller gets its answer.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      g_application_quit(m.busApp);
      return;
    }
  } else if (!std::strcmp(method, "Next")) {
    TransportNext(*m.line, 1);
  } else if (!std::strcmp(method, "Previous")) {
    TransportNext(*m.line, -1);
  } else if (!std::strcmp(method, "Pause")) {
    TransportPause();
  } else if (!std::strcmp(method, "PlayPause")) {
    TransportPlayPause(*m.line);
  } else if (!std::strcmp(method, "Stop")) {
    TransportStop();
  } else if (!std::strcmp(method, "Play")) {
    TransportPlay(*m.line);
  } else if (!std::strcmp(method, "Seek")) {
    gint64 offset = 0;
    g_variant_get(parameters, "(x)", &offset);
    // The bus counts in microseconds and the transport in seconds: -5000000 becomes -5.0, a step
    // back.
    TransportSeekBy(static_cast<double>(offset) / G_USEC_PER_SEC);
  } else if (!std::strcmp(method, "SetPosition")) {
    const char* track = nullptr;
    gint64 position = 0;
    // The & in the format borrows the string from parameters, so track is not freed and is valid
    // only as long as they are.
    g_variant_get(parameters, "(&ox)", &track, &position);
    // Stale track ids and positions outside the song are ignored, as the interface says.
    long long length = TheSong().songLengthTicks * kBlockFrames;
    long long frame = position * kFramesPerSecond / G_USEC_PER_SEC;
    // With an unknown, negative length no position passes this test, so SetPosition does nothing,
    // in line with CanSeek being false.
    if (playing && TrackId(m) == track && position >= 0 && frame <= length)
      TheSong().Transition(TransportCommand::kSeek, nullptr, frame);
  } else if (!std::strcmp(method, "OpenUri")) {
    const char* uri = nullptr;
    g_variant_get(parameters, "(&s)", &uri);
    GFile* file = g_file_new_for_uri(uri);
    g_application_open(m.busApp, &file, 1, "");  // as a second kwplay-app FILE would
    g_object_unref(file);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable kVTable = {MethodCall, GetProperty, SetProperty, {nullptr}};

// Sends one PropertiesChanged for those of the names whose value differs from the last one told.
// When a playing song is paused, for example, PlaybackStatus goes from "Playing" to "Paused" and
// is sent, while an unchanged Metadata is dropped.
void EmitChanged(MprisObject& m, const char* iface, const std::vector<const char*>& names) {
  if (!m.connection) return;
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  bool any = false;
  for (const char* name : names) {
    // Sinking the floating reference makes this value ours. It is either released as a duplicate
    // or kept in told, while the builder takes a reference of its own.
    GVariant* value = g_variant_ref_sink(PlayerProperty(m, name));
    // A name not told before gets a null slot from the map, so its first value counts as a change.
    GVariant*& last = m.told[name];
    if (last && g_variant_equal(last, value)) {
      g_variant_unref(value);
      continue;
    }
    if (last) g_variant_unref(last);
    last = value;
    g_variant_builder_add(&changed, "{sv}", name, value);
    any = true;
  }
  // Nothing will consume the builder on this way out, so it has to be cleared by hand.
  if (!any) {
    g_variant_builder_clear(&changed);
    return;
  }
  // The null destination broadcasts the signal, and the null builder stands for an empty list of
  // invalidated properties. g_variant_new uses up the changed builder.
  g_dbus_connection_emit_signal(m.connection, nullptr, kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                g_variant_new("(sa{sv}as)", iface, &changed, nullptr), nullptr);
}

}  // namespace

// The pointers are stored before the connection is tested, so a repeated call switches to the new
// window and message line without registering the objects twice.
void SetUpBus(MprisObject& m, GApplication* app, GtkWindow* window, MessageLine& line) {
  m.busApp = app;
  m.busWindow = window;
  m.line = &line;
  if (m.connection) return;
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  if (!bus) return;
  m.node = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
  // Index 0 is the root interface and 1 the Player, in the order of kInterfaces. A failed
  // registration leaves id 0, which TearDownBus skips.
  for (int i = 0; i < 2; ++i)
    m.objects[i] = g_dbus_connection_register_object(bus, kPath, m.node->interfaces[i], &kVTable, &m, nullptr, nullptr);
  m.connection = G_DBUS_CONNECTION(g_object_ref(bus));
  // A second player started with its own instance (no unique app) takes a name of its own.
  m.nameId = g_bus_own_name_on_connection(m.connection, "org.mpris.MediaPlayer2.kwplay", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                          nullptr,
                                          +[](GDBusConnection* c, const char*, gpointer) {
                                            // Runs when the plain name is already owned:
                                            // DO_NOT_QUEUE makes that request fail instead of
                                            // waiting. Process 4321 would then ask for the name
                                            // ending in .instance4321.
                                            std::string own = "org.mpris.MediaPlayer2.kwplay.instance" +
                                                              std::to_string(getpid());
                                            g_bus_own_name_on_connection(c, own.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                                                         nullptr, nullptr, nullptr, nullptr);
                                          },
                                          nullptr, nullptr);
}

// Forgets the window first, even if there never was a bus, so that no later request reaches a
// window that is gone. Ids and pointers are reset on the way, which makes a second call harmless
// and a new SetUpBus possible.
void TearDownBus(MprisObject& m) {
  m.busWindow = nullptr;
  if (!m.connection) return;
  for (guint& id : m.objects) {
    if (id) g_dbus_connection_unregister_object(m.connection, id);
    id = 0;
  }
  if (m.nameId) g_bus_unown_name(m.nameId);
  m.nameId = 0;
  g_dbus_node_info_unref(m.node);
  m.node = nullptr;
  // told owns one reference to each value. Emptying it also means that after another SetUpBus
  // every property counts as new.
  for (auto& [name, value] : m.told)
    if (value) g_variant_unref(value);
  m.told.clear();
  // Comes last because unregistering needs the connection; once it is null, EmitChanged and
  // BusSeeked do nothing.
  g_clear_object(&m.connection);
}

// Names every Player property that can follow from a start, stop, pause or list change;
// EmitChanged drops those that stayed the same, so calling it too often costs no signals.
void BusPlaybackChanged(MprisObject& m) {
  EmitChanged(m, kPlayer, {"PlaybackStatus", "Metadata", "CanPause", "CanPlay", "CanSeek", "CanGoNext", "CanGoPrevious",
                        "LoopStatus", "Shuffle"});
}

void BusListeningChanged(MprisObject& m, ListeningChange change) {
  if (change == ListeningChange::kVolume || change == ListeningChange::kAll) EmitChanged(m, kPlayer, {"Volume"});
}

// Both values depend on the song's length, so they are told together when it becomes known or
// changes.
void BusMetadataChanged(MprisObject& m) { EmitChanged(m, kPlayer, {"Metadata", "CanSeek"}); }

// Not compared with anything told earlier: two seeks to the same frame give two signals.
void BusSeeked(MprisObject& m, long long frame) {
  if (!m.connection) return;
  g_dbus_connection_emit_signal(m.connection, nullptr, kPath, kPlayer, "Seeked", g_variant_new("(x)", Micros(frame)),
                                nullptr);
}

void BusFollowSong(MprisObject& m, const TransportNotice& notice) {
  if (notice.moved) return;  // clients ask for Position; a seek alone is told
  // Frame 0 is a real target, a seek to the beginning, so only negative values mean that no seek
  // took place.
  if (notice.seekedTo >= 0) {
    BusSeeked(m, notice.seekedTo);
    return;
  }
  // Counted before the properties are compared, so that Metadata differs even when the same file
  // is started again.
  if (notice.started) ++m.trackNumber;  // a new song gets a new track id
  BusPlaybackChanged(m);
}
