// Handing the desktop's settings to the page.
#include "desktop_settings.hpp"

#include <gtk/gtk.h>

#include <string>

#include "page_scripts.hpp"

namespace quenby {
namespace {

// The settings script's own world.
constexpr const char* settings_world = "quenby-desktop";

// GTK's default when no settings object exists (no display).
constexpr int default_double_click_ms = 400;

int double_click_ms() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return default_double_click_ms;
  gint value = default_double_click_ms;
  g_object_get(settings, "gtk-double-click-time", &value, nullptr);
  return value;
}

}  // namespace

void install_desktop_settings(WebKitUserContentManager* manager) {
  // A number formatted here, never text from elsewhere.
  const auto script = app_document_script(
      document_data_source("doubleClickTime", std::to_string(double_click_ms())), settings_world);
  webkit_user_content_manager_add_script(manager, script.get());
}

}  // namespace quenby
