// SPDX-License-Identifier: MIT
// Start-up from the interface file, the application's actions, and shut-down.
#include <cstdio>

#include "desktop_bus.h"
#include "desktop_player.h"
#include "output_problems.h"
#include "player_panel.h"
#include "play_queue.h"
#include "playlist.h"
#include "playlist_view.h"
#include "transport.h"
#include "window_actions.h"
#include "kwplay/player.h"
#include "kwplay/sound_player.h"

GtkBuilder* nibRef = nullptr;
GtkWindow* window = nullptr;
GtkWidget* view = nullptr;
const char* interfacePath = nullptr;
int startStatus = -1;

namespace {

int Fail(const char* message) {
  std::puts(message);
  std::fflush(stdout);
  g_clear_object(&nibRef);
  window = nullptr;
  view = nullptr;
  return startStatus = -1;
}

void Quit(GSimpleAction*, GVariant*, gpointer app) { g_application_quit(G_APPLICATION(app)); }

// Start Play with no file chosen plays the list's selected entry, or its
// first, where there is a list; else the button toggles as it always did.
// A start clears an older message.
void OnPlay(GSimpleAction* action, GVariant* parameter, gpointer data) {
  if (!playing && !filename[0] && playlist && g_list_model_get_n_items(G_LIST_MODEL(playlist)) > 0) {
    unsigned selected = SelectedPosition();
    PlayNextFrom(selected == GTK_INVALID_LIST_POSITION ? 0 : selected);
    return;
  }
  unsigned shownBefore = MessagesShown();
  MainEventHandler(action, parameter, data);
  if (playing) ClearMessageAfterSuccess(shownBefore);
}

void AddAction(GActionMap* map, const char* name, GCallback handler, gpointer data) {
  GSimpleAction* action = g_simple_action_new(name, nullptr);
  g_signal_connect(action, "activate", handler, data);
  g_action_map_add_action(map, G_ACTION(action));
  g_object_unref(action);
}

// One window: activating the application again brings it to the front.
void OnActivate(GApplication* app, gpointer uiPath) {
  if (window && startStatus == 0) {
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
  interfacePath = uiPath;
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
  gtk_widget_add_tick_callback(view, RedrawOnNewBlock, nullptr, nullptr);

  // The core tells the view about every tick; the sound player lets a last
  // draw finish before it frees the play buffer.
  Player::tickHook = Draw;
  LSoundPlayer::closeDelayMicros = 50000;

  gtk_window_set_application(window, app);
  // The list, the position bar, the voices and the actions are there when the
  // interface file has their places; the window works without them.
  SetUpPlaylist();
  SetUpPlaylistView();
  SetUpPlayerPanel();
  AddWindowActions(app);
  SetUpBus(G_APPLICATION(app));
  // The views follow the song in this order: the device's word, the status
  // line and button, the bar, the pause button and the voices, the bus, and
  // last the queue, which may start the next song.
  PlayingSong& song = TheSong();
  song.ForgetObservers();
  song.Observe(FollowStarts);
  song.Observe(ShowTransport);
  song.Observe(FollowTransport);
  song.Observe(BusFollowSong);
  song.Observe(FollowPasses);
  gtk_window_present(window);
  return startStatus = 0;
}

int ShutDown() {
  // Quietly: the window that would show it is going.
  TheSong().ForgetObservers();
  TheSong().Transition(TransportCommand::kStop);
  CleanUp();
  TearDownBus();
  TearDownPlayerPanel();
  TearDownPlaylistView();
  TearDownPlaylist();
  CloseAddDialog();
  if (gEventProc) {
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(gEventProc));
    g_clear_object(&gEventProc);
  }
  g_clear_object(&nibRef);
  window = nullptr;
  view = nullptr;
  std::puts("Bye");
  std::fflush(stdout);
  return 0;
}
