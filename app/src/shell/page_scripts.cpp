// Scripts for the page's document.
#include "page_scripts.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "quenby/shell/page_origin.hpp"

namespace quenby {

// Builds the scripts injected into the app's own page: app_document_script() limits a source to
// that origin and the top frame, and document_data_source() writes one that sets a data attribute.
UserScriptPtr app_document_script(const std::string& source, const char* world) {
  const std::string allowed = std::string(page_origin::origin) + "/*";
  const char* allow_list[] = {allowed.c_str(), nullptr};
  return UserScriptPtr::adopt(webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow_list, nullptr));
}

// At document start the root element may not exist yet; the script then waits for the first
// readystatechange.
std::string document_data_source(std::string_view key, std::string_view value) {
  // Both written as JSON strings: nothing in them can alter the script.
  return fmt::format(R"js(
(() => {{
  const apply = () => {{
    document.documentElement.dataset[{}] = {};
  }};
  if (document.documentElement) apply();
  else document.addEventListener("readystatechange", apply, {{ once: true }});
}})();
)js",
                     nlohmann::json(key).dump(), nlohmann::json(value).dump());
}

}  // namespace quenby
