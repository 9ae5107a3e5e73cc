// Finding a profile's files in the scan and its exaggeration.
#include "quenby/upload/profile_request.hpp"

#include <cmath>

#include "kel_geometry/attributes.hpp"
#include "kel_parsers/gis/gis_readers.hpp"
#include "quenby/profile_attributes.hpp"

namespace quenby::upload {
namespace {

using kel_helper::ErrorReport;

// If several files name the profile, the first in the list wins. The result points into `files`
// and is valid only as long as that list is.
const MatchedFile* first_naming(const std::vector<MatchedFile>& files, std::string_view profile) {
  for (const auto& file : files) {
    for (const auto& name : file.names) {
      if (name == profile) return &file;
    }
  }
  return nullptr;
}

// Keys are compared in their formatted form, the one in which the caller gives them. A null result
// means that the feature lacks the attribute.
const kel_geometry::AttributeValue* find_attribute(const kel_parsers::FileHeader& header,
                                                   std::string_view key) {
  for (const auto& attribute : header.attributes) {
    if (kel_geometry::fmt_attribute_key(attribute.key) == key) return &attribute.value;
  }
  return nullptr;
}

// With a name attribute the index counts every feature, also those without the attribute, as
// the profile reader does; the file's `names` skip those.
std::optional<std::size_t> position_line_feature(const MatchedFile& file,
                                                 const std::optional<std::string>& name_attribute,
                                                 std::string_view profile) {
  // Without a name attribute the file's first feature is taken, whatever the profile is called.
  if (!name_attribute) return 0;
  for (std::size_t i = 0; i < file.headers.size(); ++i) {
    const auto* value = find_attribute(file.headers[i], *name_attribute);
    // If three features are named "A", nothing and "B", the profile "B" gets index 2, although it
    // stands at position 1 in `names`. Values are compared as formatted text, so numeric names
    // match too.
    if (value != nullptr && kel_geometry::fmt_attribute_value(*value) == profile) return i;
  }
  return std::nullopt;
}

// The order here is the order of `line_files` in the result.
constexpr std::array<std::pair<ProfileFileKind, std::string_view>, 3> kLineKinds = {{
    {ProfileFileKind::Horizon, "Horizon"},
    {ProfileFileKind::Fault, "Fault"},
    {ProfileFileKind::Misc, "Misc"},
}};

}  // namespace

// Looks up the location file first, then the profile's feature in it, then the line files that go
// with it. Only the first two are required. The result keeps a pointer into `scan`, which must
// therefore outlive it.
std::expected<LocatedProfile, ErrorReport> find_profile_files(const ScanSnapshot& scan,
                                                              std::string_view profile_name) {
  const MatchedFile* location = first_naming(scan.files.location_files, profile_name);
  if (location == nullptr) {
    return std::unexpected(ErrorReport::message(std::string(kNoLocationFileText)));
  }
  const auto feature = position_line_feature(*location, scan.name_attribute, profile_name);
  if (!feature) return std::unexpected(ErrorReport::message(std::string(kNameNotInFileText)));

  LocatedProfile located;
  const auto folder = location->path.parent_path().string();
  located.files.directory = folder;
  located.files.location_file_name = location->path.filename().string();
  located.files.position_line_feature_index = *feature;
  // Without a name attribute the index is 0 even if the scan read no feature; the pointer is then
  // left unset, which `profile_exaggeration` handles.
  if (*feature < location->headers.size()) {
    located.position_line_feature = &location->headers[*feature];
  }
  for (const auto& [kind, kind_name] : kLineKinds) {
    const MatchedFile* file = first_naming(files_of_kind(scan.files, kind), profile_name);
    // A profile need not have lines of each kind; a kind without a file is left out.
    if (file == nullptr) continue;
    // The path joins the location file's folder with the line file's own name, so both files must
    // lie in the same folder.
    located.files.line_files.push_back(
        {std::string(kind_name), folder + "/" + file->path.filename().string()});
  }
  return located;
}

// A fixed value takes precedence over the scan's attribute, and with neither the factor is 1. The
// check at the end applies to whichever was chosen.
std::expected<double, ErrorReport> profile_exaggeration(const ScanSnapshot& scan,
                                                        const LocatedProfile& profile,
                                                        std::optional<double> fixed_exaggeration) {
  double exaggeration = 1.0;
  if (fixed_exaggeration) {
    exaggeration = *fixed_exaggeration;
  } else if (scan.exaggeration_attribute) {
    if (profile.position_line_feature == nullptr) {
      // The scan lists only the features it could read as lines, so here the position line
      // itself is at fault (a feature of another kind, or none at all): reading it says how.
      auto line = kel_parsers::gis::load_position_line(
          profile.files.directory + "/" + profile.files.location_file_name,
          profile.files.position_line_feature_index);
      if (!line) return std::unexpected(std::move(line.error()));
    }
    // The pointer can still be null here, when the line above could be read after all; that case
    // ends as a missing exaggeration.
    const kel_geometry::AttributeValue* value =
        profile.position_line_feature == nullptr
            ? nullptr
            : find_attribute(*profile.position_line_feature, *scan.exaggeration_attribute);
    if (value == nullptr) {
      return std::unexpected(ErrorReport::message(std::string(kMissingExaggerationText)));
    }
    // Integer attributes are converted, so 5 works like 5.0; text is refused even if it consists
    // of digits.
    if (const auto* integer = std::get_if<std::int64_t>(value)) {
      exaggeration = static_cast<double>(*integer);
    } else if (const auto* number = std::get_if<double>(value)) {
      exaggeration = *number;
    } else {
      return std::unexpected(ErrorReport::message(std::string(kExaggerationNotANumberText)));
    }
  }
  // Zero, negative or non-finite values would place every depth at infinity or upside down.
  if (!(exaggeration > 0.0) || !std::isfinite(1.0 / exaggeration) || !std::isfinite(exaggeration)) {
    // NaN fails the first test and infinity the last. The middle one catches tiny values: 1e-320
    // is positive, but its inverse overflows to infinity.
    return std::unexpected(ErrorReport::message(std::string(kExaggerationNotPositiveText)));
  }
  return exaggeration;
}

// Only an absent margin selects the absolute scale; a margin of 0 is still a cutoff with a margin.
kel_parsers::GateKind gate_kind_from_margin(std::optional<double> margin) {
  if (!margin) return kel_parsers::gate_kinds::AbsoluteScale{};
  return kel_parsers::gate_kinds::CutoffWithMargin{*margin};
}

}  // namespace quenby::upload
