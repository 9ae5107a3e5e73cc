// The dispatcher of the page's command calls and the table of the commands.
#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "quenby/command.hpp"

namespace quenby {

// at_once: on the calling thread (the window's), answered before the dispatcher returns.
// as_task: on the task pool, independent of other calls. in_order: on the task pool, one call
// after another in arrival order, so later calls see what earlier ones left. when_ready: started
// on the calling thread and answered once what it waits for has happened, from whichever thread
// that happens on; it holds no worker while it waits.
enum class CommandRuns { at_once, as_task, in_order, when_ready };

inline constexpr std::array<std::string_view, 13> command_names = {
    "log_in",
    "is_logged_in",
    "get_stored_credentials",
    "setup_main_view",
    "get_fc_description",
    "open_folder_dialog",
    "apply_mask",
    "update_main_view",
    "open_file_dialog",
    "upload_profiles",
    "show_error_list",
    "get_upload_state",
    "wait_for_upload_end",
};

// How a `when_ready` command answers its call; safe to call from any thread, and only the first
// answer counts.
using AnswerLater = std::function<void(CommandOutcome)>;

// Settles the call at most once: before returning for an unknown name and for the
// commands that run at once, otherwise later from a task on `context.tasks`.
// `context` must outlive every task it starts.
void invoke_command(const CommandContext& context, CommandCall call);

}  // namespace quenby
