// The main view's command bodies live one per file beside this one: mask_command,
// main_view_setup, fc_description and main_view_update; the profile upload's in src/upload.
#include "quenby/workflow_commands.hpp"
