// Native file, folder and message dialogs.
//
// The command that asks waits on its worker while the dialog runs on the main thread;
// the window stays responsive because the dialog runs its own loop there.
#include "quenby/shell/gtk_dialogs.hpp"

#include <future>
#include <memory>
#include <system_error>

#include "quenby/shell/main_thread.hpp"

namespace quenby {

// Shows native choosers, error messages and questions above a parent window. pick_folder() and
// pick_file() go through choose(), which has run_chooser() work on the main thread and blocks the
// caller until the user is done. show_error_message() hands its box to the main thread and does
// not wait for the user, while ask() builds its box on the calling thread and reports through a
// callback. All of them use parent_, a weak pointer that GObject clears when the window goes;
// clearing it here keeps GObject from writing into a destroyed object.
GtkDialogs::~GtkDialogs() {
  set_parent(nullptr);
}

// The old registration is removed first; otherwise the end of the former window would set parent_
// to null while it already points to the new one.
void GtkDialogs::set_parent(GtkWindow* window) {
  if (parent_ != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
  }
  parent_ = window;
  if (parent_ != nullptr) {
    g_object_add_weak_pointer(G_OBJECT(parent_), reinterpret_cast<gpointer*>(&parent_));
  }
}

std::filesystem::path GtkDialogs::StartFolder::get() const {
  std::error_code error;
  // The remembered folder may have been removed since. With the error code, a failed check counts
  // as "no directory" instead of throwing, and the home folder is used.
  if (last && std::filesystem::is_directory(*last, error)) return *last;
  return std::filesystem::path(g_get_home_dir());
}

std::optional<std::filesystem::path> GtkDialogs::run_chooser(GtkFileChooserAction action,
                                                             const std::vector<FileFilter>& filters,
                                                             StartFolder& start) {
  const char* title = parent_ != nullptr ? gtk_window_get_title(parent_) : nullptr;
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title, parent_, action, nullptr, nullptr);
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      // Extensions are expected without their dot: "png" becomes the pattern "*.png".
      gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), gtk_filter);  // takes the filter
  }
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start.get().c_str());
  std::optional<std::filesystem::path> chosen;
  // This runs a nested main loop until the dialog closes, so other main-thread work can run in the
  // meantime.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      chosen = std::filesystem::path(file);
      g_free(file);
    }
  }
  g_object_unref(chooser);
  if (chosen) {
    // Choosing the folder /a/b remembers /a/b itself; choosing the file /a/b/c.png remembers /a/b.
    // A cancelled dialog leaves the earlier start folder in place.
    start.last = action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? *chosen : chosen->parent_path();
  }
  return chosen;
}

// Runs a chooser on the main thread and waits for its outcome.
std::optional<std::filesystem::path> GtkDialogs::choose(GtkFileChooserAction action,
                                                        std::vector<FileFilter> filters,
                                                        StartFolder& start) {
  if (g_main_context_is_owner(g_main_context_default())) {
    return run_chooser(action, filters, start);
  }
  // The promise is shared because std::function needs a callable that can be copied, and a promise
  // can only be moved.
  auto outcome = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
  auto future = outcome->get_future();
  // Capturing start by reference works because the caller stays blocked in get() until the chooser
  // has finished with it. The wait ends only once the main loop has run this work.
  run_on_main_thread([this, outcome, action, filters = std::move(filters), &start] {
    outcome->set_value(run_chooser(action, filters, start));
  });
  return future.get();
}

std::optional<std::filesystem::path> GtkDialogs::pick_folder() {
  return choose(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {}, folder_start_);
}

std::optional<std::filesystem::path> GtkDialogs::pick_file(const std::vector<FileFilter>& filters) {
  return choose(GTK_FILE_CHOOSER_ACTION_OPEN, filters, file_start_);
}

void GtkDialogs::show_error_message(const std::string& title, const std::string& message) {
  // The texts are captured by copy, since the caller may have returned before the box is built.
  run_on_main_thread([this, title, message] {
    GtkWidget* box =
        gtk_message_dialog_new(parent_, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                               GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    g_signal_connect(box, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(box);
  });
}

// Has to be called on the main thread, as nothing here hands the work over. It returns once the
// box is shown.
void GtkDialogs::ask(Question question, QuestionAnswered answered) {
  GtkWidget* box = gtk_message_dialog_new(
      parent_, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), question.title.c_str());
  for (std::size_t i = 0; i < question.answers.size(); ++i) {
    // The index doubles as the response id, which the handler turns back into the answer: with
    // three answers, 1 means the second, and -4 from a closed window gives close_answer.
    gtk_dialog_add_button(GTK_DIALOG(box), question.answers[i].c_str(), static_cast<gint>(i));
  }
  gtk_dialog_set_default_response(GTK_DIALOG(box), static_cast<gint>(question.default_answer));
  struct Pending {
    QuestionAnswered answered;
    std::size_t count;
    std::size_t close_answer;
  };
  g_signal_connect_data(
      box, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
        const auto& pending = *static_cast<Pending*>(data);
        // Closing the box (Escape, the title bar) gives a negative response.
        const std::size_t answer =
            response >= 0 && static_cast<std::size_t>(response) < pending.count
                ? static_cast<std::size_t>(response)
                : pending.close_answer;
        // Copied out first, so the call below does not rely on handler data that is freed along
        // with the dialog's handler. The box is already gone when the callback runs.
        const QuestionAnswered answered = pending.answered;
        gtk_widget_destroy(GTK_WIDGET(dialog));
        answered(answer);
      }),
      new Pending{std::move(answered), question.answers.size(), question.close_answer},
      +[](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags(0));
  gtk_widget_show(box);
}

}  // namespace quenby
