// The mask command: store the page's masks, then scan the chosen folder with them.
#include "quenby/folder_scan.hpp"
#include "quenby/mask_spec.hpp"
#include "quenby/profile_headers.hpp"
#include "quenby/workflow_commands.hpp"

namespace quenby {

CommandAnswer<std::string> apply_mask(std::string new_mask, FolderState& folder_state,
                                      UserMaskState& mask_state, FileDataState& file_state,
                                      const PageShown& page_shown) {
  auto mask = decode_mask(new_mask);
  if (!mask) return std::unexpected(to_command_error(std::move(mask.error())));
  {
    // Waits while a scan started by the folder dialog holds the masks; released before the
    // scan below takes them again. The new masks stay stored whatever the scan finds.
    auto stored = lock_state(mask_state, "Lock poisoned");
    if (!stored) return std::unexpected(to_command_error(std::move(stored.error())));
    // Checked under the masks' lock: a view loaded anew advances the page before it forgets the
    // masks under this lock, so masks stored here are either forgotten with the rest or never
    // stored.
    if (!page_shown()) return std::unexpected(CommandError{std::string(kPageGoneText)});
    **stored = std::move(*mask);
  }
  auto scanned =
      scan_profile_folder(folder_state, mask_state, file_state, read_profile_file_headers);
  if (!scanned) return std::unexpected(to_command_error(std::move(scanned.error())));
  return write_mask_result(scanned->profile_names, scanned->unmatched_files);
}

}  // namespace quenby
