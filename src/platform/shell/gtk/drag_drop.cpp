/*
 * Connects the view's GTK drag signals to core.drags for drags of files from other programs. Each
 * handler feeds the DragTracker, asks for the data when told to, and emits the tracker's notices
 * through core.handle. Drags started in the view itself, or without a URI list, return FALSE or
 * stop early and are left to the view's own handlers.
 */
#include "platform/shell/gtk/drag_drop.hpp"

#include <string>
#include <vector>

#include "platform/shell/gtk/main_loop.hpp"
#include "platform/shell/gtk/shell_core.hpp"

namespace tessarindle::platform::shell {
namespace {

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drag of files from another program (or the desktop).
bool is_foreign_file_drag(GtkWidget* view, GdkDragContext* drag) {
  // Only a drag started inside this view has the view as its source widget.
  if (gtk_drag_get_source_widget(drag) == view) return false;
  for (GList* t = gdk_drag_context_list_targets(drag); t != nullptr; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list()) return true;
  }
  return false;
}

std::vector<std::string> local_paths(GtkSelectionData* selection) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(selection);
  // Only URIs that g_filename_from_uri turns into local file names become paths; the others are
  // skipped, so the list may be empty.
  for (gchar** u = uris; u != nullptr && *u != nullptr; ++u) {
    if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

void send(ShellCore& core, const std::vector<DragNotice>& notices) {
  // A failed emit is ignored; it only fails when the application is gone.
  for (const DragNotice& n : notices) (void)core.handle->emit(n.event, n.payload);
}

gboolean on_motion(GtkWidget* view, GdkDragContext* drag, gint x, gint y, guint time, gpointer data) {
  if (!is_foreign_file_drag(view, drag)) return FALSE;
  auto& core = *static_cast<ShellCore*>(data);
  gdk_drag_status(drag, GDK_ACTION_COPY, time);
  std::vector<DragNotice> notices;
  if (core.drags.motion(drag, {x, y}, notices)) gtk_drag_get_data(view, drag, uri_list(), time);
  send(core, notices);
  return TRUE;
}

void on_leave(GtkWidget* view, GdkDragContext* drag, guint, gpointer data) {
  if (!is_foreign_file_drag(view, drag)) return;
  // Stops the emission here, so the view's default drag-leave handler does not run for this drag.
  g_signal_stop_emission_by_name(view, "drag-leave");
  auto* core = static_cast<ShellCore*>(data);
  core->drags.leave(drag);
  // GTK sends a leave right before a drop too; the drop, if any, is handled
  // within the same event, before this runs.
  g_object_ref(drag);
  // The reference keeps the drag context alive until the posted settle runs, which drops it at its
  // end.
  post_to_main_loop([core, drag] {
    std::vector<DragNotice> notices;
    core->drags.settle_leave(drag, notices);
    send(*core, notices);
    g_object_unref(drag);
  });
}

gboolean on_drop(GtkWidget* view, GdkDragContext* drag, gint x, gint y, guint time, gpointer data) {
  if (!is_foreign_file_drag(view, drag)) return FALSE;
  static_cast<ShellCore*>(data)->drags.drop(drag, {x, y});
  gtk_drag_get_data(view, drag, uri_list(), time);
  return TRUE;
}

void on_data(GtkWidget* view, GdkDragContext* drag, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
  if (!is_foreign_file_drag(view, drag)) return;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  auto& core = *static_cast<ShellCore*>(data);
  std::vector<std::string> paths = local_paths(selection);
  // Taken before the paths move into the tracker: the drop counts as a success only when some
  // local path came through.
  const bool any = !paths.empty();
  std::vector<DragNotice> notices;
  if (core.drags.data(drag, std::move(paths), notices) == DragTracker::DataUse::Dropped) {
    // Finished only for the drop's data; the data asked for at enter leaves the drag going. Delete
    // is FALSE, so the source keeps its files.
    gtk_drag_finish(drag, any, FALSE, time);
  }
  send(core, notices);
}

}  // namespace

void connect_drag_drop(WebKitWebView* view, ShellCore* core) {
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), core);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), core);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), core);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), core);
}

}  // namespace tessarindle::platform::shell
