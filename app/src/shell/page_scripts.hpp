// Scripts the shell puts into the page's document: the command bridge, and what the page reads
// from the desktop and the shell on its document element.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "quenby/shell/gobject_ptr.hpp"

namespace quenby {

using UserScriptPtr = RefPtr<WebKitUserScript, webkit_user_script_unref>;

// A script that runs in `world`, a script world of its own, in the top-level document of the
// app's own origin only, before the page's scripts run.
[[nodiscard]] UserScriptPtr app_document_script(const std::string& source, const char* world);

// The source of a script that sets `data-<key>` on the document element to `value`; the page
// reads it there with `document.documentElement.dataset`. The page's scripts cannot reach the
// script's world, but the document element is shared.
[[nodiscard]] std::string document_data_source(std::string_view key, std::string_view value);

}  // namespace quenby
