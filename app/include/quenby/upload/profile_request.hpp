// What the upload hands the server for one profile: the profile's files in the scan, its
// exaggeration and line checking, and the upload's commit, class, reference system and
// attribute bindings.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kel_helper/error_report.hpp"
#include "kel_parsers/lib/gate_kind.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"
#include "quenby/states.hpp"
#include "quenby/upload/attribute_selection.hpp"

namespace quenby::upload {

inline constexpr std::string_view kNoLocationFileText = "we have location file";
inline constexpr std::string_view kNameNotInFileText =
    "we selected this file based on the profile name";
inline constexpr std::string_view kMissingExaggerationText = "Exaggeration attribute is missing";
inline constexpr std::string_view kExaggerationNotPositiveText =
    "Exaggeration must be a positive number";

// The folder scan the user saw when the upload started, with the mask attributes it used. The
// upload works on this copy only, so a scan that runs meanwhile changes nothing of it.
struct ScanSnapshot {
  FileData files;
  std::optional<std::string> name_attribute;
  std::optional<std::string> exaggeration_attribute;
};

// A profile's files as the profile reader takes them.
struct ProfileFiles {
  std::string directory;  // the location file's folder
  std::string location_file_name;
  // The feature of the location file that holds the position line, counted over all its
  // features as the reader counts them.
  std::uint64_t position_line_feature_index = 0;
  std::vector<kel_parsers::ProfileLineFile> line_files;  // horizon, fault, misc; those found
  bool operator==(const ProfileFiles&) const = default;
};

struct FeatureUploadRequest {
  std::int32_t srs_id = 0;
  std::int64_t feature_class_id = 0;
  std::vector<AttributeBinding> attribute_bindings;
  std::int64_t commit_id = 0;
  std::string feature_name;  // the profile name
  ProfileFiles files;
  double profile_exaggeration_factor = 1.0;  // 1 / vertical exaggeration
  kel_parsers::GateKind gate_kind = kel_parsers::gate_kinds::AbsoluteScale{};
  bool operator==(const FeatureUploadRequest&) const = default;
};

// A profile found in the scan: its files and the header of its position-line feature (which
// points into the scan and lives as long as it; null for a location file without features).
struct LocatedProfile {
  ProfileFiles files;
  const kel_parsers::FileHeader* position_line_feature = nullptr;
};

// The location file is the first that names the profile; of each other kind, the first file
// that names it, passed by its name inside the location file's folder.
[[nodiscard]] std::expected<LocatedProfile, kel_helper::ErrorReport> find_profile_files(
    const ScanSnapshot& scan, std::string_view profile_name);

// One exaggeration for all when fixed; else the value of the exaggeration attribute in the
// profile's own position-line feature, so that values never shift to another profile; 1.0 when
// no exaggeration attribute is used. A feature without the value is an error, not a guess.
[[nodiscard]] std::expected<double, kel_helper::ErrorReport> profile_exaggeration(
    const ScanSnapshot& scan, const LocatedProfile& profile,
    std::optional<double> fixed_exaggeration);

// No margin: accept every line and scale it to fit; a margin: accept within it and cut off.
[[nodiscard]] kel_parsers::GateKind gate_kind_from_margin(std::optional<double> margin);

}  // namespace quenby::upload
