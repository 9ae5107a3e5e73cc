// The profile reader: position line, line files, and the position line as the last part.
#include "kel_parsers/gdal_based/profiles.hpp"

#include "kel_helper/tracing.hpp"
#include "kel_parsers/gdal_based/error_handler.hpp"
#include "kel_parsers/gdal_based/handles.hpp"
#include "kel_parsers/gdal_based/position_line.hpp"
#include "kel_parsers/gdal_based/section_lines.hpp"
#include "kel_parsers/gdal_based/thread_config.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::gdal_based::profiles {

namespace {
// Imports a profile: loads the position line, opens a collection, places the features of each line
// file against that line and finally adds the line itself as a part. import_profiles puts the
// tracing around import, which does the work and returns the first failure it meets. The position
// line stays in place throughout, because the windows point into it, and add_position_line_part
// comes last because it moves the line's attributes out.
constexpr std::string_view default_position_line_kind = "Position Line";

// Dereferences options unchecked, so it may only be called once import has made sure they are set.
// Vertices get depth 0 and are joined in order: three vertices give three points and two segments.
std::expected<void, kel_geometry::ErrorReport> add_position_line_part(
    PositionLine& line, const std::optional<ReaderImportOptions>& options,
    kel_geometry::GeometryCollection& collection) {
  kel_geometry::AttributeList attributes = std::move(line.attributes);
  const std::optional<std::string>& kind = options->position_line_kind;
  // The default applies only when no kind is given; an empty string is kept as it is.
  attributes.emplace_back(kel_geometry::AttributeKey::subfeature_kind(),
                          kind ? *kind : std::string(default_position_line_kind));
  auto created = collection.create_multi_line(std::move(attributes));
  if (!created) return std::unexpected(std::move(created.error()));
  std::optional<std::uint64_t> previous;
  for (const PositionLineSegment& vertex : line.segments) {
    auto id = collection.push_point({vertex.x, vertex.y, 0.0});
    if (!id) return std::unexpected(std::move(id.error()));
    if (previous) {
      auto segment = collection.push_segment(kel_geometry::new_segment(*previous, *id));
      if (!segment) return std::unexpected(std::move(segment.error()));
    }
    previous = *id;
  }
  return {};
}

std::expected<void, kel_geometry::ErrorReport> import(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open) {
  set_gdal_error_handler();
  // The profile is placed in the position line's own coordinates and the server is told the
  // reference system by the upload, so the files' .prj texts are never used: GDAL need not match
  // them against PROJ's database (milliseconds per file) nor list the folder on each open.
  const ThreadConfigOption no_matching("USE_OSR_FIND_MATCHES", "NO");
  const ThreadConfigOption no_listing("GDAL_DISABLE_READDIR_ON_OPEN", "YES");
  const std::filesystem::path location = folder / file_name;
  // Multiplies the depth of each placed vertex, so 1.0 leaves depths unchanged. The position
  // line's own part is not scaled.
  const double exaggeration =
      options && options->profile_exaggeration_factor ? *options->profile_exaggeration_factor : 1.0;
  // This is a feature id, not a position among the remaining records, so the default 0 fails if
  // record 0 does not exist.
  const std::uint64_t feature_idx = options && options->feature_idx ? *options->feature_idx : 0;
  auto line = load_position_line(location.string(), feature_idx);
  if (!line) return std::unexpected(std::move(line.error()));
  const std::vector<PositionWindow> windows = position_windows(*line);
  const GateKind gate_kind = options ? options->gate_kind : default_gate_kind();
  // Past this check options can be dereferenced freely, as the code below does. It comes after the
  // loading, so a bad position line is reported before a missing name.
  if (!options || !options->feature_name) {
    return std::unexpected(kel_geometry::ErrorReport::message("No name set"));
  }

  kel_geometry::GeometryDescription description;
  description.description_name = *options->feature_name;
  // Opened only after the position line and the name have passed, so neither failure leaves a
  // collection behind.
  auto collection = open(description, {});
  if (!collection) return std::unexpected(std::move(collection.error()));

  for (const ProfileLineFile& line_file : options->line_files) {
    // The path is the file's full path, used as given.
    auto dataset = open_vector_dataset(line_file.path);
    if (!dataset) return std::unexpected(std::move(dataset.error()));
    // The dataset is handed over by value and closed with the call, so only one line file is open
    // at a time.
    auto placed = parse_and_project_profile_to_position_line(
        windows, line_file.kind, gate_kind, exaggeration, std::move(*dataset), **collection, *line);
    if (!placed) return placed;
  }
  return add_position_line_part(*line, options, **collection);
}
}  // namespace

std::expected<void, kel_geometry::ErrorReport> import_profiles(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open) {
  // Span and event precede the import, so the file name is traced even when the import fails at
  // once.
  kel_helper::tracing::Span span("parse_file");
  kel_helper::tracing::event(kel_helper::tracing::Level::info, profiles_trace_target, "filename={}",
                             file_name);
  return import(folder, file_name, options, open);
}

}  // namespace kel_parsers::gdal_based::profiles
