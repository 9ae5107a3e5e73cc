// Answering real dialogs and pressing real keys.
#include "support/native_dialogs.hpp"

#include <string_view>

#include "support/page_driver.hpp"

namespace quenby::testing {
namespace {

std::string take_text(char* text) {
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

GtkWindow* open_dialog_of(GType type) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = toplevels; item != nullptr && found == nullptr; item = item->next) {
    auto* widget = GTK_WIDGET(item->data);
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type) && gtk_widget_get_visible(widget)) {
      found = GTK_WINDOW(widget);
    }
  }
  g_list_free(toplevels);
  return found;
}

// Calls `visit` on `widget` and on every widget inside it, internal children included.
void for_each_widget(GtkWidget* widget, const std::function<void(GtkWidget*)>& visit) {
  visit(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        for_each_widget(child, *static_cast<const std::function<void(GtkWidget*)>*>(data));
      },
      const_cast<std::function<void(GtkWidget*)>*>(&visit));
}

// The text of the first label inside `widget`, or none.
std::optional<std::string> first_label_text(GtkWidget* widget) {
  std::optional<std::string> text;
  for_each_widget(widget, [&](GtkWidget* part) {
    if (!text && GTK_IS_LABEL(part)) text = gtk_label_get_text(GTK_LABEL(part));
  });
  return text;
}

// The chooser's path bar builds its buttons for a new folder in the background and looks up the
// icons of its home and desktop buttons in the background too; should those buttons go before
// the lookup ends, GTK 3 answers into freed memory and may abort
// ("set_button_image_get_info_cb: assertion failed"). A person never leaves a folder that fast; a
// test does, so it waits until the path bar shows the chooser's folder as its chosen button and
// every icon of the path bar is shown.
bool path_bar_settled(GtkWindow* dialog) {
  char* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
  if (current == nullptr) return false;
  const std::filesystem::path folder = take_text(current);
  bool icons_shown = true;
  bool folder_shown = folder == folder.root_path();
  for_each_widget(GTK_WIDGET(dialog), [&](GtkWidget* widget) {
    if (std::string_view(G_OBJECT_TYPE_NAME(widget)) != "GtkPathBar") return;
    for_each_widget(widget, [&](GtkWidget* part) {
      if (GTK_IS_IMAGE(part) && gtk_image_get_storage_type(GTK_IMAGE(part)) == GTK_IMAGE_EMPTY) {
        icons_shown = false;
      }
      if (GTK_IS_TOGGLE_BUTTON(part) && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(part)) &&
          first_label_text(part) == folder.filename().string()) {
        folder_shown = true;
      }
    });
  });
  return icons_shown && folder_shown;
}

DialogSeen look_at(GtkWindow* dialog) {
  DialogSeen seen;
  seen.parent = gtk_window_get_transient_for(dialog);
  seen.title = gtk_window_get_title(dialog) != nullptr ? gtk_window_get_title(dialog) : "";
  if (GTK_IS_FILE_CHOOSER(dialog)) {
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    if (char* folder = gtk_file_chooser_get_current_folder(chooser)) {
      seen.folder = take_text(folder);
    }
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    for (GSList* item = filters; item != nullptr; item = item->next) {
      const char* name = gtk_file_filter_get_name(GTK_FILE_FILTER(item->data));
      seen.filters.emplace_back(name != nullptr ? name : "");
    }
    g_slist_free(filters);
  }
  if (GTK_IS_MESSAGE_DIALOG(dialog)) {
    char* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    seen.text = take_text(text);
  }
  return seen;
}

}  // namespace

NextDialog::NextDialog(GType type, std::optional<std::filesystem::path> choice)
    : type_(type), choice_(std::move(choice)) {
  source_ = g_timeout_add(20, &NextDialog::tick, this);
  folder_deadline_ = std::chrono::steady_clock::now() + folder_lookup_time;
  answer_deadline_ = std::chrono::steady_clock::now() + answer_time;
}

NextDialog::~NextDialog() {
  if (source_ != 0) g_source_remove(source_);
}

gboolean NextDialog::tick(gpointer self) {
  auto* watch = static_cast<NextDialog*>(self);
  GtkWindow* dialog = open_dialog_of(watch->type_);
  if (dialog == nullptr || !watch->answer(dialog)) return G_SOURCE_CONTINUE;
  watch->done_ = true;
  watch->source_ = 0;
  return G_SOURCE_REMOVE;
}

bool NextDialog::answer(GtkWindow* dialog) {
  // A chooser shows the folder it was given once GTK has looked the folder up; one that
  // opens in "Recent" never shows one.
  if (!seen_ && GTK_IS_FILE_CHOOSER(dialog) &&
      std::chrono::steady_clock::now() < folder_deadline_) {
    if (!path_bar_settled(dialog)) return false;
  }
  if (!seen_) {
    seen_ = look_at(dialog);
    if (GTK_IS_FILE_CHOOSER(dialog) && choice_) {
      gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), choice_->c_str());
    }
  }
  if (GTK_IS_MESSAGE_DIALOG(dialog)) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    return true;
  }
  if (!choice_) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    return true;
  }
  // The chooser selects once it has loaded the folder, and a selection made before that can be
  // lost: select again on every tick and answer once it holds. A chooser that never takes the
  // choice is cancelled, so the test fails instead of hanging in the dialog's own loop.
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  if (take_text(gtk_file_chooser_get_filename(chooser)) != choice_->string()) {
    if (std::chrono::steady_clock::now() < answer_deadline_) {
      gtk_file_chooser_select_filename(chooser, choice_->c_str());
      return false;
    }
    seen_.reset();
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    return true;
  }
  // Taking the choice moved the chooser to the choice's folder, whose path bar is built anew.
  if (std::chrono::steady_clock::now() < answer_deadline_ && !path_bar_settled(dialog)) {
    return false;
  }
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  return true;
}

std::optional<DialogSeen> NextDialog::answered() {
  pump_until([this] { return done_; });
  if (!done_) return std::nullopt;
  return seen_;
}

void press_key(GtkWindow* window, guint keyval) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
  for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    if (count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
      event->key.group = static_cast<guint8>(keys[0].group);
    }
    gdk_event_set_device(event, keyboard);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  g_free(keys);
}

}  // namespace quenby::testing
