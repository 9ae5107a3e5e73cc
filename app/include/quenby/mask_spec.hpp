// The page's mask description (`MaskSpec`) and the mask command's answer (`MaskResult`).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quenby/states.hpp"
#include "quenby/workflow_error.hpp"

namespace quenby {

// Text of a `newMask` that is not a `MaskSpec`; only a faulty page sends one.
inline constexpr std::string_view kBadMaskSpecText = "we know what we send";

// Reads `[[8 texts...], name attribute or null, exaggeration attribute or null]`. Texts after
// the eighth are ignored; fewer than eight are refused like any other malformed spec.
[[nodiscard]] WorkflowResult<ProfileMask> decode_mask(std::string_view text);

// `[[profile names...],[unmatched file names...]]`, compact.
[[nodiscard]] std::string write_mask_result(const std::vector<std::string>& profile_names,
                                            const std::vector<std::string>& unmatched_files);

// Masks are in use when a location, horizon or fault text is set; the misc texts alone do not
// make a profile.
[[nodiscard]] bool masks_in_use(const ProfileMask& mask);

}  // namespace quenby
