// Handing the desktop's settings to the page.
#include "desktop_settings.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <string>

#include "quenby/shell/page_origin.hpp"

namespace quenby {
namespace {

// The settings script's own world: the page's scripts cannot reach it, but the document
// element it writes to is shared.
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
  // A number formatted here, never text from elsewhere, so the script cannot be altered.
  const std::string script = fmt::format(R"js(
(() => {{
  const apply = () => {{
    document.documentElement.dataset.doubleClickTime = "{}";
  }};
  if (document.documentElement) apply();
  else document.addEventListener("readystatechange", apply, {{ once: true }});
}})();
)js",
                                         double_click_ms());
  const std::string allowed = std::string(page_origin::origin) + "/*";
  const char* allow_list[] = {allowed.c_str(), nullptr};
  WebKitUserScript* user_script = webkit_user_script_new_for_world(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, settings_world, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, user_script);
  webkit_user_script_unref(user_script);
}

}  // namespace quenby
