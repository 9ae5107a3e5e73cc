// The bridge from the page's command calls to the dispatcher and back.
#pragma once

#include <webkit2/webkit2.h>

#include "quenby/command.hpp"

namespace quenby {

// Installs the bridge script and its message handler. `context` must outlive the
// content manager.
void install_command_bridge(WebKitUserContentManager* manager, const CommandContext& context);

}  // namespace quenby
