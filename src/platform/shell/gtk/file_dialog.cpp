/*
 * Shows a native GTK file chooser for a page request and answers its CallReply later, from the
 * dialog's response signal. open_file_dialog builds the dialog and its filters, then passes a heap
 * OpenDialog carrying the reply as the signal's data. on_response takes that record back, collects
 * the chosen paths, resolves the reply and releases both the record and the dialog.
 */
#include "platform/shell/gtk/file_dialog.hpp"

#include <memory>
#include <string>
#include <vector>

#include "platform/shell/bridge_text.hpp"
#include "platform/shell/gtk/shell_core.hpp"

namespace tessarindle::platform::shell {
namespace {

// Owned by on_response once the signal fires; it holds the dialog's reference and the reply until
// the user answers.
struct OpenDialog {
  GtkFileChooserNative* dialog;
  bool multiple;
  CallReply reply;
};

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  // The list and its strings are newly allocated, so each name is copied before all of them are
  // freed.
  for (GSList* n = names; n != nullptr; n = n->next) paths.emplace_back(static_cast<const char*>(n->data));
  g_slist_free_full(names, g_free);
  return paths;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Taking ownership here frees the record on every way out of the handler.
  std::unique_ptr<OpenDialog> open(static_cast<OpenDialog*>(data));
  std::vector<std::string> paths;
  // A cancel or close leaves paths empty, and the reply is still resolved.
  if (response == GTK_RESPONSE_ACCEPT) paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
  open->reply.resolve(to_json_text(dialog_answer(paths, open->multiple)));
  // Drops the reference from gtk_file_chooser_native_new, so the dialog lives for this one
  // response.
  g_object_unref(open->dialog);
}

}  // namespace

void open_file_dialog(ShellCore& core, DialogOptions options, CallReply reply) {
  const auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWindow* parent = core.window != nullptr ? GTK_WINDOW(core.window) : nullptr;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, parent, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  for (const DialogFilter& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& pattern : f.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Freed by on_response.
  auto* open = new OpenDialog{dialog, options.multiple, std::move(reply)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), open);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace tessarindle::platform::shell
