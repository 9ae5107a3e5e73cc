// A profile name names one profile: the location files of a scan must give each name once.
#pragma once

#include <vector>

#include "quenby/states.hpp"
#include "quenby/workflow_error.hpp"

namespace quenby {

// Where the location files' profile names come from, which decides how the user makes them
// differ.
enum class ProfileNameOrigin : bool { FileName, Attribute };

// Fails on the first name, in the files' order, that two location files give, or that one file
// gives for several of its features; the text names the name and the files that give it. The
// upload places each name on one position line, so every other line of that name would be lost
// without a word.
[[nodiscard]] WorkflowResult<void> check_unique_profile_names(
    const std::vector<MatchedFile>& location_files, ProfileNameOrigin origin);

}  // namespace quenby
