// Semantic Versioning 2.0.0 versions, strictly: MAJOR.MINOR.PATCH with optional pre-release and
// build parts, no prefix, no leading zeros, nothing around it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kel_api/error.hpp"

namespace kel3_api::utils {

struct SemVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build;
};

// Why a text is not a version, e.g. "unexpected end of input while parsing minor version number".
struct SemverError {
  std::string text;
};
[[nodiscard]] inline std::string display_text(const SemverError& error) {
  return error.text;
}

[[nodiscard]] Result<SemVersion> parse_semver(std::string_view text);

// The feature level the client needs of the server.
inline constexpr std::string_view kRequiredFeatureLevel = "3.11.*";

// "3.11.*": major 3, minor 11, any patch, no pre-release; build metadata does not count.
[[nodiscard]] bool matches_required_feature_level(const SemVersion& version);

}  // namespace kel3_api::utils
