// SPDX-License-Identifier: MIT
// The playlist's view: a GtkColumnView over the list (mark, song, file,
// version, length), activation plays, Delete removes, rows move by drag, and
// files and folders dropped on the window are added.
#include "playlist_view.h"

#include "play_queue.h"
#include "playlist.h"

namespace {

// Shows the playlist in columns and turns activation, keys and drops into calls on the model,
// which does the editing. Each column's factory makes its labels in Setup; Bind then ties a label
// to an entry and Unbind releases it, since GTK reuses labels for other rows. ShowCell writes the
// text on binding and again at each "changed" signal of the entry. The column number goes from
// AddColumn through Setup onto the label, where ShowCell reads it; kMark is 0, so it travels as a
// null pointer and still reads back correctly.
enum Column { kMark, kSong, kFile, kVersion, kLength };

std::string CellText(KwEntry* entry, Column column) {
  const EntryDetails& d = GetEntryDetails(entry);
  switch (column) {
    // Worked out only when the cell is drawn, so the mark moves on screen once the entries that
    // lose and gain it emit "changed".
    case kMark: return entry == ThePlaylist().playingEntry ? "▶" : "";
    case kSong: return d.ticks < 0 ? "…" : d.songName;
    case kFile: {
      char* base = g_path_get_basename(EntryPath(entry));
      std::string name = base;
      g_free(base);
      return name;
    }
    case kVersion: return d.version;
    // A tick is 882 frames, a fiftieth of a second at 44,100 Hz: 9,000 ticks are 7,938,000 frames,
    // shown as "3:00", or "3:00+" when capped.
    case kLength: return d.ticks < 0 ? "" : FormatTime(d.ticks * 882) + (d.capped ? "+" : "");
  }
  return "";
}

void ShowCell(GtkLabel* label, KwEntry* entry) {
  auto column = static_cast<Column>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(label), "column")));
  // Song names are the module's raw bytes and file names need not be UTF-8 either, while a
  // GtkLabel takes only UTF-8; invalid bytes are replaced for display, and the entry keeps its
  // own.
  char* shown = g_utf8_make_valid(CellText(entry, column).c_str(), -1);
  gtk_label_set_text(label, shown);
  g_free(shown);
}

void OnEntryChanged(KwEntry* entry, gpointer label) { ShowCell(GTK_LABEL(label), entry); }

// Rows move by dragging any cell onto another row: the drag carries the row's position.
GdkContentProvider* OnDragPrepare(GtkDragSource*, double, double, gpointer item) {
  // Asked for when the drag starts, not in Setup, because the same list item serves different rows
  // over time.
  guint position = gtk_list_item_get_position(GTK_LIST_ITEM(item));
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_UINT);
  g_value_set_uint(&value, position);
  GdkContentProvider* provider = gdk_content_provider_new_for_value(&value);
  g_value_unset(&value);
  return provider;
}

gboolean OnRowDrop(GtkDropTarget*, const GValue* value, double, double, gpointer item) {
  if (!G_VALUE_HOLDS_UINT(value)) return FALSE;
  MoveEntry(g_value_get_uint(value), gtk_list_item_get_position(GTK_LIST_ITEM(item)));
  return TRUE;
}

void Setup(GtkSignalListItemFactory*, GtkListItem* item, gpointer column) {
  GtkWidget* label = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(label), GPOINTER_TO_INT(column) == kLength ? 1 : 0);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  g_object_set_data(G_OBJECT(label), "column", column);
  GtkDragSource* source = gtk_drag_source_new();
  gtk_drag_source_set_actions(source, GDK_ACTION_MOVE);
  g_signal_connect(source, "prepare", G_CALLBACK(OnDragPrepare), item);
  gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(source));
  GtkDropTarget* target = gtk_drop_target_new(G_TYPE_UINT, GDK_ACTION_MOVE);
  g_signal_connect(target, "drop", G_CALLBACK(OnRowDrop), item);
  gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(target));
  gtk_list_item_set_child(item, label);
}

void Bind(GtkSignalListItemFactory*, GtkListItem* item, gpointer) {
  GtkWidget* label = gtk_list_item_get_child(item);
  auto* entry = KW_ENTRY(gtk_list_item_get_item(item));
  ShowCell(GTK_LABEL(label), entry);
  // The label is the handler's data, so Unbind can find this very connection among those of the
  // entry's other cells. Left connected, the old entry would write into a label that now shows
  // another row.
  g_signal_connect(entry, "changed", G_CALLBACK(OnEntryChanged), label);
}

void Unbind(GtkSignalListItemFactory*, GtkListItem* item, gpointer) {
  GtkWidget* label = gtk_list_item_get_child(item);
  if (GObject* entry = G_OBJECT(gtk_list_item_get_item(item)))
    g_signal_handlers_disconnect_by_func(entry, reinterpret_cast<gpointer>(OnEntryChanged), label);
}

void AddColumn(GtkColumnView* view, const char* title, Column column, bool expand) {
  // The new column takes over the factory's reference. The view takes its own reference to the
  // column, so the one held here is dropped at the end.
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  g_signal_connect(factory, "setup", G_CALLBACK(Setup), GINT_TO_POINTER(column));
  g_signal_connect(factory, "bind", G_CALLBACK(Bind), nullptr);
  g_signal_connect(factory, "unbind", G_CALLBACK(Unbind), nullptr);
  GtkColumnViewColumn* c = gtk_column_view_column_new(title, factory);
  gtk_column_view_column_set_expand(c, expand);
  gtk_column_view_column_set_resizable(c, TRUE);
  gtk_column_view_append_column(view, c);
  g_object_unref(c);
}

void OnActivate(GtkColumnView*, guint position, gpointer data) {
  MessageLine& line = *static_cast<const ListView*>(data)->line;
  // Counted before PlayEntry, which is given the same message line, so that
  // ClearMessageAfterSuccess gets the count from before this attempt.
  unsigned shownBefore = MessagesShown(line);
  if (PlayEntry(line, position)) ClearMessageAfterSuccess(line, shownBefore);
}

gboolean OnKey(GtkEventControllerKey*, guint key, guint, GdkModifierType state, gpointer list) {
  // With a modifier such as Ctrl or Shift held, the key is passed on. A plain Delete is consumed
  // even when no row is selected.
  if ((key == GDK_KEY_Delete || key == GDK_KEY_KP_Delete) && !(state & GDK_MODIFIER_MASK)) {
    RemoveSelectedEntry(*static_cast<const ListView*>(list));
    return TRUE;
  }
  return FALSE;
}

gboolean OnFilesDropped(GtkDropTarget*, const GValue* value, double, double, gpointer) {
  if (!G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return FALSE;
  GSList* files = gdk_file_list_get_files(static_cast<GdkFileList*>(g_value_get_boxed(value)));
  GListStore* given = g_list_store_new(G_TYPE_FILE);
  for (GSList* f = files; f; f = f->next) g_list_store_append(given, f->data);
  // Frees only the list's links: the files belong to the dropped value, and the store holds its
  // own references to them.
  g_slist_free(files);
  bool accepted = AddFiles(G_LIST_MODEL(given));
  g_object_unref(given);
  return accepted;
}

}  // namespace

// The activate and key handlers keep the address of `list`, so it must stay in place for as long
// as the view can emit signals. Without a view or a model its selection stays null, and the
// selection commands then do nothing.
void SetUpPlaylistView(ListView& list, GtkWindow* window, GtkColumnView* view, MessageLine& line) {
  list = ListView{};
  list.line = &line;
  if (!window) return;
  // Files and folders from the file manager, anywhere on the window.
  GtkDropTarget* drop = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  g_signal_connect(drop, "drop", G_CALLBACK(OnFilesDropped), nullptr);
  gtk_widget_add_controller(GTK_WIDGET(window), GTK_EVENT_CONTROLLER(drop));

  if (!view || !PlaylistModel()) return;
  GtkColumnView*& playlistView = list.view;
  GtkSingleSelection*& playlistSelection = list.selection;
  playlistView = view;
  // The selection takes over the reference it is given, hence the extra one for the model.
  playlistSelection = gtk_single_selection_new(G_LIST_MODEL(g_object_ref(PlaylistModel())));
  // When the selected row is removed, no neighbour is selected in its place, so a second Delete
  // does not take the next song as well.
  gtk_single_selection_set_autoselect(playlistSelection, FALSE);
  gtk_single_selection_set_can_unselect(playlistSelection, TRUE);
  gtk_column_view_set_model(playlistView, GTK_SELECTION_MODEL(playlistSelection));
  g_object_unref(playlistSelection);  // the view holds it
  AddColumn(playlistView, "", kMark, false);
  AddColumn(playlistView, "Song", kSong, true);
  AddColumn(playlistView, "File", kFile, true);
  AddColumn(playlistView, "Version", kVersion, false);
  AddColumn(playlistView, "Length", kLength, false);
  g_signal_connect(playlistView, "activate", G_CALLBACK(OnActivate), &list);
  GtkEventController* keys = gtk_event_controller_key_new();
  g_signal_connect(keys, "key-pressed", G_CALLBACK(OnKey), &list);
  gtk_widget_add_controller(GTK_WIDGET(playlistView), keys);
}

void TearDownPlaylistView(ListView& list) {
  // The view holds the selection, so detaching it may free it; the pointers in `list` are cleared
  // straight after.
  if (list.view) gtk_column_view_set_model(list.view, nullptr);
  list = ListView{};
}

unsigned SelectedPosition(const ListView& list) {
  return list.selection ? gtk_single_selection_get_selected(list.selection) : GTK_INVALID_LIST_POSITION;
}

void RemoveSelectedEntry(const ListView& list) {
  unsigned selected = SelectedPosition(list);
  if (selected == GTK_INVALID_LIST_POSITION) return;
  RemoveEntry(selected);
}

void MoveSelectedEntry(const ListView& list, int delta) {
  unsigned selected = SelectedPosition(list);
  unsigned n = EntryCount();
  if (selected == GTK_INVALID_LIST_POSITION) return;
  // Signed, so that moving row 0 up gives -1 and is refused instead of wrapping to a huge
  // position. In a list of 5, moving row 4 down gives 5 and is refused too.
  long to = static_cast<long>(selected) + delta;
  if (to < 0 || to >= static_cast<long>(n)) return;
  MoveEntry(selected, static_cast<unsigned>(to));
  // Selects the row at its new position, so that repeated calls keep moving the same song.
  gtk_single_selection_set_selected(list.selection, static_cast<unsigned>(to));
}
