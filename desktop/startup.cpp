// SPDX-License-Identifier: MIT
// Start-up from the interface file, the application's actions, and shut-down.
#include <cstdio>

#include "desktop_bus.h"
#include "desktop_player.h"
#include "listening.h"
#include "message_line.h"
#include "output_problems.h"
#include "player_panel.h"
#include "play_queue.h"
#include "playlist.h"
#include "playlist_view.h"
#include "song_views.h"
#include "song_loudness.h"
#include "transport.h"
#include "window_actions.h"
#include "kwplay/player.h"
#include "kwplay/sound_player.h"

void SongViewsDeleter::operator()(SongViews* views) const { delete views; }

MainWindow& TheWindow() {
  static MainWindow w;
  return w;
}

// The window's design names, as references into it.
GtkBuilder*& nibRef = TheWindow().nibRef;
GtkWindow*& window = TheWindow().window;
GtkWidget*& view = TheWindow().view;
GtkFileChooserNative*& gEventProc = TheWindow().gEventProc;

namespace {

int Fail(const char* message) {
  std::puts(message);
  std::fflush(stdout);
  g_clear_object(&nibRef);
  window = nullptr;
  view = nullptr;
  return TheWindow().startStatus = -1;
}

// The widget of that name when it has that type; else null.
template <typename T>
T* Find(const char* id, GType type) {
  GObject* found = gtk_builder_get_object(nibRef, id);
  return found && G_TYPE_CHECK_INSTANCE_TYPE(found, type) ? reinterpret_cast<T*>(found) : nullptr;
}

// The rest of the window's widgets, once; the window works without any of them.
void FindWidgets(MainWindow& w) {
  w.status = Find<GtkLabel>("ZMQV-130", GTK_TYPE_LABEL);
  w.startStop = Find<GtkButton>("ZMQV-128", GTK_TYPE_BUTTON);
  w.message = Find<GtkLabel>("Message", GTK_TYPE_LABEL);
  w.list = Find<GtkColumnView>("Playlist", GTK_TYPE_COLUMN_VIEW);
  w.seek = Find<GtkRange>("Seek", GTK_TYPE_RANGE);
  w.elapsed = Find<GtkLabel>("Elapsed", GTK_TYPE_LABEL);
  w.length = Find<GtkLabel>("Length", GTK_TYPE_LABEL);
  w.pause = Find<GtkButton>("Pause", GTK_TYPE_BUTTON);
  w.voices = Find<GtkBox>("Voices", GTK_TYPE_BOX);
  w.passes = Find<GtkSpinButton>("Passes", GTK_TYPE_SPIN_BUTTON);
  w.songViews = Find<GtkWidget>("SongViews", GTK_TYPE_WIDGET);
  w.patternView = Find<GtkDrawingArea>("PatternView", GTK_TYPE_DRAWING_AREA);
  w.voiceScopes = Find<GtkDrawingArea>("VoiceScopes", GTK_TYPE_DRAWING_AREA);
  w.listening.volume = Find<GtkRange>("Volume", GTK_TYPE_RANGE);
  w.listening.width = Find<GtkRange>("Width", GTK_TYPE_RANGE);
  w.listening.crossfeed = Find<GtkCheckButton>("Crossfeed", GTK_TYPE_CHECK_BUTTON);
  w.listening.normalize = Find<GtkCheckButton>("Normalize", GTK_TYPE_CHECK_BUTTON);
}

// Every change of the listening settings is kept, a moment after a drag ends.
void KeepListening(ListeningChange change) {
  if (change != ListeningChange::kAll) TheListening().SaveSoon();
}

void Quit(GSimpleAction*, GVariant*, gpointer app) { g_application_quit(G_APPLICATION(app)); }

// Start Play with no file chosen plays the list's selected entry, or its
// first, where there is a list; else the button toggles as it always did.
// A start clears an older message.
void OnPlay(GSimpleAction* action, GVariant* parameter, gpointer data) {
  if (!playing && !filename[0] && EntryCount() > 0) {
    unsigned selected = SelectedPosition(TheWindow().listView);
    PlayNextFrom(TheWindow().messages, selected == GTK_INVALID_LIST_POSITION ? 0 : selected);
    return;
  }
  MessageLine& line = TheWindow().messages;
  unsigned shownBefore = MessagesShown(line);
  MainEventHandler(action, parameter, data);
  if (playing) ClearMessageAfterSuccess(line, shownBefore);
}

void AddAction(GActionMap* map, const char* name, GCallback handler, gpointer data) {
  GSimpleAction* action = g_simple_action_new(name, nullptr);
  g_signal_connect(action, "activate", handler, data);
  g_action_map_add_action(map, G_ACTION(action));
  g_object_unref(action);
}

// One window: activating the application again brings it to the front.
void OnActivate(GApplication* app, gpointer uiPath) {
  if (window && TheWindow().startStatus == 0) {
    gtk_window_present(window);
    return;
  }
  StartUp(GTK_APPLICATION(app), static_cast<const char*>(uiPath));
}

}  // namespace

GtkApplication* NewDesktopApplication(const char* uiPath) {
  // One instance per session: a second `kwplay-app FILE` hands its files to the first.
  GtkApplication* app = gtk_application_new("org.kwplay.Desktop", G_APPLICATION_HANDLES_OPEN);
  g_application_set_option_context_parameter_string(G_APPLICATION(app), "[FILE…]");
  g_application_set_option_context_summary(
      G_APPLICATION(app), "Plays module files. The FILEs given go into the playlist, of the window already open if\n"
                          "there is one, and the first of them plays.");
  g_signal_connect(app, "activate", G_CALLBACK(OnActivate), const_cast<char*>(uiPath));
  g_signal_connect(app, "open", G_CALLBACK(OpenFiles), nullptr);
  return app;
}

int StartUp(GtkApplication* app, const char* uiPath) {
  MainWindow& w = TheWindow();
  // A new window is a fresh session's: no song chosen, none muted; and no
  // song plays while the last window's view state goes.
  TheSong().Reset();
  TearDownMessageLine(w.messages);  // its timeout holds its address
  w = MainWindow{};
  w.interfacePath = uiPath;
  nibRef = gtk_builder_new();
  if (!gtk_builder_add_from_file(nibRef, uiPath, nullptr)) return Fail("Cannot create NIB reference");
  // Loading the whole file also built an About window; each About is built anew when asked for.
  if (GObject* about = gtk_builder_get_object(nibRef, "About"); GTK_IS_WINDOW(about))
    gtk_window_destroy(GTK_WINDOW(about));

  GObject* menuBar = gtk_builder_get_object(nibRef, "MenuBar");
  if (!G_IS_MENU_MODEL(menuBar)) return Fail("Cannot create set menubar");
  gtk_application_set_menubar(app, G_MENU_MODEL(menuBar));
  AddAction(G_ACTION_MAP(app), "quit", G_CALLBACK(Quit), app);
  const char* quitKeys[] = {"<Control>q", nullptr};
  gtk_application_set_accels_for_action(app, "app.quit", quitKeys);

  GObject* mainWindow = gtk_builder_get_object(nibRef, "MainWindow");
  if (!GTK_IS_APPLICATION_WINDOW(mainWindow)) return Fail("Cannot create Window");
  window = GTK_WINDOW(mainWindow);

  AddAction(G_ACTION_MAP(window), "Play", G_CALLBACK(OnPlay), window);
  for (const char* command : {"open", "abou"})
    AddAction(G_ACTION_MAP(window), command, G_CALLBACK(MainEventHandler), window);
  const char* openKeys[] = {"<Control>o", nullptr};
  gtk_application_set_accels_for_action(app, "win.open", openKeys);

  GObject* found = gtk_builder_get_object(nibRef, "ZMQV-1");
  if (!GTK_IS_WIDGET(found) || !gtk_widget_is_ancestor(GTK_WIDGET(found), GTK_WIDGET(window)))
    return Fail("Cannot fetch HIView");
  view = GTK_WIDGET(found);
  if (!GTK_IS_DRAWING_AREA(view)) return Fail("Cannot attach GFX event handler");
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(view), ViewEventHandler, nullptr, nullptr);
  w.scope = std::make_unique<DrawView>();
  w.redrawTick = gtk_widget_add_tick_callback(view, RedrawOnNewBlock, w.scope.get(), nullptr);

  // The core tells the view about every tick (no song plays while the window
  // starts); the sound player lets a last draw finish before it frees the
  // play buffer.
  Player::tickHook = {Draw, w.scope.get()};
  LSoundPlayer::closeDelayMicros = 50000;

  gtk_window_set_application(window, app);
  // The list, the position bar, the voices and the actions are there when the
  // interface file has their places; the window works without them.
  FindWidgets(w);
  SetUpMessageLine(w.messages, w.message);
  ThePlaylist().say = [&w](const std::string& text) { ShowMessage(w.messages, text); };
  w.deviceWord.line = &w.messages;
  SetUpPlaylist();
  SetUpPlaylistView(w.listView, window, w.list, w.messages);
  SetUpPlayerPanel(w.bar, w.voiceMeters, {w.seek, w.elapsed, w.length, w.pause, w.voices});
  SetUpExport(w.exporter, window, w.messages);
  AddWindowActions(app);
  static_assert(kScopeDrawnFrames == kDrawnFrames, "the voice scopes show what the oscilloscope shows");
  w.views.reset(new SongViews({w.songViews, w.patternView, w.voiceScopes}, G_ACTION_MAP(window), w.messages));
  SetUpBus(w.bus, G_APPLICATION(app), window, w.messages);
  // The kept listening settings, shown by the controls and told to the bus;
  // normalising follows them.
  Listening& listening = TheListening();
  listening.ForgetObservers();
  listening.Observe(KeepListening);
  listening.Observe([&w](ListeningChange change) { BusListeningChanged(w.bus, change); });
  listening.Observe(NormalizeOnSwitch);
  listening.Load();
  SetUpListeningControls(w.listening);
  // The views follow the song in this order: the device's word, the status
  // line and button, the bar, the pause button and the voices, the bus, the
  // song's views, and last the queue, which may start the next song or measure this one.
  PlayingSong& song = TheSong();
  song.ForgetObservers();
  song.LookUpLengthsWith(ListLength);
  song.Observe([&w](const TransportNotice& notice) { FollowStarts(w.deviceWord, notice); });
  song.Observe(ShowTransport);
  song.Observe([&w](const TransportNotice& notice) { FollowTransport(w.bar, w.voiceMeters, notice); });
  song.Observe([&w](const TransportNotice& notice) { BusFollowSong(w.bus, notice); });
  song.Observe(NormalizeStartedSong);
  song.Observe([](const TransportNotice& notice) {
    if (SongViews* views = TheWindow().views.get()) views->FollowSong(notice);
  });
  song.Observe([&w](const TransportNotice& notice) { FollowPasses(w.messages, notice); });
  song.Observe(MeasureUnknownLength);
  gtk_window_present(window);
  return w.startStatus = 0;
}

int ShutDown() {
  // Quietly: the window that would show it is going.
  TheSong().ForgetObservers();
  TheSong().LookUpLengthsWith(nullptr);
  TheSong().Transition(TransportCommand::kStop);
  // The view's state goes with the window below.
  Player::tickHook = {};
  if (view && TheWindow().redrawTick) gtk_widget_remove_tick_callback(view, TheWindow().redrawTick);
  CleanUp();
  TearDownBus(TheWindow().bus);
  TheListening().Flush();
  TheListening().ForgetObservers();
  CancelExport(TheWindow().exporter);
  CloseExportDialog(TheWindow().exporter);
  TearDownPlayerPanel(TheWindow().bar, TheWindow().voiceMeters);
  TheWindow().views.reset();
  TearDownPlaylistView(TheWindow().listView);
  TearDownPlaylist();
  TearDownMessageLine(TheWindow().messages);
  CloseAddDialog();
  if (gEventProc) {
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(gEventProc));
    g_clear_object(&gEventProc);
  }
  g_clear_object(&nibRef);
  int started = TheWindow().startStatus;
  TheWindow() = MainWindow{};
  TheWindow().startStatus = started;
  std::puts("Bye");
  std::fflush(stdout);
  return 0;
}

void OpenFiles(GApplication* app, GFile** files, int count, const char*, gpointer) {
  if (!window) g_application_activate(app);
  if (!window || !PlaylistModel()) return;
  GListStore* given = g_list_store_new(G_TYPE_FILE);
  for (int i = 0; i < count; ++i) g_list_store_append(given, files[i]);
  AddFiles(G_LIST_MODEL(given), PlayFirstAdded);
  g_object_unref(given);
  gtk_window_present(window);
}
