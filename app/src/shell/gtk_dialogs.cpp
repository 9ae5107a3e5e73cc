// Native file, folder and message dialogs.
//
// The command that asks waits on its worker while the dialog runs on the main thread;
// the window stays responsive because the dialog runs its own loop there.
#include "quenby/shell/gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "quenby/shell/main_thread.hpp"

namespace quenby {
namespace {

std::optional<std::filesystem::path> run_chooser(GtkFileChooserAction action,
                                                 const std::vector<FileFilter>& filters) {
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(nullptr, nullptr, action, nullptr, nullptr);
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), gtk_filter);  // takes the filter
  }
  std::optional<std::filesystem::path> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      chosen = std::filesystem::path(file);
      g_free(file);
    }
  }
  g_object_unref(chooser);
  return chosen;
}

// Runs a chooser on the main thread and waits for its outcome.
std::optional<std::filesystem::path> choose(GtkFileChooserAction action,
                                            std::vector<FileFilter> filters) {
  if (g_main_context_is_owner(g_main_context_default())) return run_chooser(action, filters);
  auto outcome = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
  auto future = outcome->get_future();
  run_on_main_thread([outcome, action, filters = std::move(filters)] {
    outcome->set_value(run_chooser(action, filters));
  });
  return future.get();
}

}  // namespace

std::optional<std::filesystem::path> GtkDialogs::pick_folder() {
  return choose(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {});
}

std::optional<std::filesystem::path> GtkDialogs::pick_file(const std::vector<FileFilter>& filters) {
  return choose(GTK_FILE_CHOOSER_ACTION_OPEN, filters);
}

void GtkDialogs::show_error_message(const std::string& title, const std::string& message) {
  run_on_main_thread([title, message] {
    GtkWidget* box =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                               GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(box);
  });
}

}  // namespace quenby
