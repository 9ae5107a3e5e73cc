// The dispatcher of the page's command calls and the table of the eleven commands.
#pragma once

#include <array>
#include <string_view>

#include "quenby/command.hpp"

namespace quenby {

// at_once: on the calling thread (the window's), answered before the dispatcher returns.
// as_task: on the task pool, independent of other calls. in_order: on the task pool, one call
// after another in arrival order, so later calls see what earlier ones left.
enum class CommandRuns { at_once, as_task, in_order };

inline constexpr std::array<std::string_view, 11> command_names = {
    "log_in",          "is_logged_in",       "get_stored_credentials",
    "setup_main_view", "get_fc_description", "open_folder_dialog",
    "apply_mask",      "update_main_view",   "open_file_dialog",
    "upload_profiles", "show_error_list",
};

// Settles the call at most once: before returning for an unknown name and for the
// commands that run at once, otherwise later from a task on `context.tasks`.
// `context` must outlive every task it starts.
void invoke_command(const CommandContext& context, CommandCall call);

}  // namespace quenby
