// What the upload takes from the main view's user data: the chosen class, reference system and
// Pirk place, and the user who owns the links.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "kel_helper/error_report.hpp"
#include "quenby/states.hpp"

namespace quenby::upload {

inline constexpr std::string_view kMissingUserDataText = "Missing user credentials";
inline constexpr std::string_view kNoClassSelectedText = "we have something selected";
inline constexpr std::string_view kUnknownSrsText =
    "The selected spatial reference system is not in the list";
inline constexpr std::string_view kUnknownPirkText = "The selected Pirk element is not in the list";
inline constexpr std::string_view kUserDataLockText = "lock poisoned";

struct UploadChoices {
  std::int32_t user_id = 0;
  std::int64_t feature_class_id = 0;
  std::int32_t srs_id = 0;
  std::optional<std::int64_t> parent_link_id;  // absent: no links
  bool operator==(const UploadChoices&) const = default;
};

// Read once, before any server call, so that a choice the lists do not hold ends the upload
// before anything is written.
[[nodiscard]] std::expected<UploadChoices, kel_helper::ErrorReport> read_upload_choices(
    UserDataState& user_data_state, std::uint64_t selected_srs_index,
    std::optional<std::uint64_t> link_to_pirk);

}  // namespace quenby::upload
