// Desktop settings the page needs, handed to it on the document element.
#pragma once

#include <webkit2/webkit2.h>

namespace quenby {

// Before the page's script runs, sets `data-double-click-time` on the document element to GTK's
// gtk-double-click-time in milliseconds, so the page tells a double-click from two clicks as
// the desktop does. Only the app's own top-level document gets it.
void install_desktop_settings(WebKitUserContentManager* manager);

}  // namespace quenby
