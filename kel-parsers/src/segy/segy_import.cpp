// Opening a SEG-Y file for import and the metadata attributes of every SEG-Y feature.
#include "kel_parsers/segy/segy_import.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <utility>

#include "kel_parsers/lib/parser_error.hpp"
#include "kel_parsers/lib/side_file_path.hpp"
#include "kel_parsers/lib/utf8.hpp"
#include "kel_parsers/segy/trace_placement.hpp"

namespace kel_parsers::segy {
namespace {

using kel_geometry::AttributeKey;
using kel_geometry::ErrorReport;
using kel_geometry::SegyAttribute;

// A divisor for time values has no meaning on a depth axis, so that one pairing is refused. A
// divisor on a temporal axis passes, and so does either axis type with no divisor set.
std::expected<void, ErrorReport> refuse_temporal_divisor_on_spatial_axis(
    const SegyImportSettings& options) {
  if (options.custom_temporal_divisor && options.z_axis_type == ZAxisType::Spatial) {
    return std::unexpected(report_from_parser_error(parser_errors::IncompatibleZAxis{
        fmt::format("Cannot apply {} to a spatial z-axis",
                    custom_depth_unit_text(options.custom_temporal_divisor))}));
  }
  return {};
}

using Triple = ::segy::SegySettings::Triple;

// Divides the first two components by one divisor and the third by the other. With horizontal 2
// and vertical -4, (10, 20, 8) becomes (5, 10, -2).
Triple scaled(const Triple& value, double horizontal, double vertical) {
  return {value[0] / horizontal, value[1] / horizontal, value[2] / vertical};
}

kel_geometry::Attribute segy_text(SegyAttribute key, std::string text) {
  return {AttributeKey::segy(key), kel_geometry::AttributeValue(std::move(text))};
}

// The newline goes before each line but the first, so there is no trailing newline: "A" and "B"
// give "A\nB", and an empty list gives an empty string.
std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) text += '\n';
    text += lines[i];
  }
  return text;
}

}  // namespace

// A ZAxisSetting made here has passed the divisor check, so code that takes one need not repeat
// it.
std::expected<ZAxisSetting, ErrorReport> check_z_axis_setting(const SegyImportSettings& options) {
  if (auto refused = refuse_temporal_divisor_on_spatial_axis(options); !refused) {
    return std::unexpected(std::move(refused.error()));
  }
  return ZAxisSetting{options.custom_temporal_divisor, options.z_axis_type};
}

// The result is a divisor: coordinates are divided by it, not multiplied. A unit override in the
// settings wins over the measurement system in the binary header.
double horizontal_unit_divisor(const ::segy::BinHeader& bin_header,
                               const ::segy::SegySettings& settings) {
  return feet_divisor(settings.override_coordinate_units().value_or(bin_header.measurement_system));
}

double vertical_unit_divisor(const ::segy::BinHeader& bin_header,
                             const ::segy::SegySettings& settings, const ZAxisSetting& z_axis) {
  // On a temporal axis neither the header's measurement system nor the depth unit override is
  // consulted. The minus sign flips the axis, so with a temporal divisor of 1000 a z of 2000
  // becomes -2.
  if (z_axis.z_axis_type == ZAxisType::Temporal) {
    return -temporal_divisor(z_axis);
  }
  // Depth has its own override but falls back on the same header field as the horizontal unit, so
  // the two divisors can differ when just one override is set.
  return feet_divisor(
      settings.override_trace_depth_units().value_or(bin_header.measurement_system));
}

// Rewrites the user's placement values in place, from the units they were entered in to those of
// the import. It must run once per options object, since a second call would divide the same
// values again. It needs the opened file because the binary header supplies the default unit.
std::expected<void, ErrorReport> apply_segy_z_axis_settings(SegyImportSettings& options,
                                                            const ::segy::SegyFile& segy) {
  // Checked before anything is changed, so a refusal leaves the options as they were.
  auto z_axis = check_z_axis_setting(options);
  if (!z_axis) return std::unexpected(std::move(z_axis.error()));
  ::segy::SegySettings& settings = options.general_segy_settings;
  const double horizontal = horizontal_unit_divisor(segy.bin_header(), settings);
  const double vertical = vertical_unit_divisor(segy.bin_header(), settings, *z_axis);
  // Each override is rescaled where it is set; one that is absent stays absent.
  if (const auto u = settings.override_u())
    settings.set_override_u(scaled(*u, horizontal, vertical));
  if (const auto v = settings.override_v())
    settings.set_override_v(scaled(*v, horizontal, vertical));
  if (const auto origin = settings.origin()) {
    settings.set_origin(scaled(*origin, horizontal, vertical));
  }
  // The navigation points get the same divisors as the origin, so that the line and the grid
  // settings stay in one coordinate system. Other states of the variant hold no points and are
  // skipped.
  if (auto* line = std::get_if<navigation_lines::Parsed>(&options.navigation_line)) {
    for (kel_geometry::Point& p : line->points) {
      p = {p.x / horizontal, p.y / horizontal, p.z / vertical};
    }
  }
  return {};
}

// Takes the options by value because the unit conversion rewrites them and their parts are then
// moved into the result. The steps depend on each other: the file must be open before its header
// can give the units, and the navigation points must be scaled before they are moved out.
std::expected<SegyImport, ErrorReport> open_segy_import(std::filesystem::path folder,
                                                        const std::string& file_name,
                                                        SegyImportSettings options) {
  const std::filesystem::path path = folder / file_name;
  std::string path_text = path.string();
  // The path text later becomes the name of the collection, so a path that is not valid UTF-8 is
  // refused before the file is opened.
  if (!is_valid_utf8(path_text)) {
    return std::unexpected(report_from_parser_error(parser_errors::InvalidFile{file_name}));
  }
  // The file is opened and checked once, here, and the library reads that very file through its
  // descriptor: a name swapped for a link or a FIFO afterwards is never opened.
  auto file = open_file_in_folder(folder, file_name);
  if (!file) return std::unexpected(std::move(file.error()));
  // release() gives up the descriptor, so the handle in file no longer closes it and the source
  // takes over from here.
  auto source = ::segy::open_descriptor_source(file->release());
  if (!source) return std::unexpected(ErrorReport(std::move(source.error())));
  // The file is read with the settings as the user entered them; the conversion below changes the
  // copy in options afterwards.
  auto segy = ::segy::SegyFile::open(std::move(*source), options.general_segy_settings);
  if (!segy) return std::unexpected(ErrorReport(std::move(segy.error())));
  // Kept for the SegyImport, since apply_segy_z_axis_settings makes its own setting and does not
  // hand it back.
  auto z_axis = check_z_axis_setting(options);
  if (!z_axis) return std::unexpected(std::move(z_axis.error()));
  if (auto applied = apply_segy_z_axis_settings(options, *segy); !applied) {
    return std::unexpected(std::move(applied.error()));
  }
  std::vector<kel_geometry::Point> navigation_points;
  // A navigation line still in its unparsed state is an error rather than being ignored, as the
  // traces would otherwise silently land at their own coordinates.
  if (const auto* unparsed = std::get_if<navigation_lines::Unparsed>(&options.navigation_line)) {
    return std::unexpected(ErrorReport::message(
        fmt::format("Navigation line at ({}) has not been parsed.", unparsed->path)));
  }
  // With no parsed line the vector stays empty, which TracePositions::choose reads as placing
  // traces by their own positions.
  if (auto* parsed = std::get_if<navigation_lines::Parsed>(&options.navigation_line)) {
    navigation_points = std::move(parsed->points);
  }
  return SegyImport{.path = std::move(path_text),
                    .settings = std::move(options.general_segy_settings),
                    .segy = std::move(*segy),
                    .z_axis = *z_axis,
                    .navigation_points = std::move(navigation_points)};
}

// Collects the headers and settings as text attributes, in a fixed order. A failed JSON conversion
// ends the whole call, so no partial list is returned. Callers that pass import.settings record
// the values after unit conversion.
std::expected<kel_geometry::AttributeList, ErrorReport> segy_metadata_attributes(
    const ::segy::SegyFile& segy, const ::segy::SegySettings& settings) {
  kel_geometry::AttributeList attributes;
  attributes.push_back(
      segy_text({SegyAttribute::Kind::TextHeader}, joined_lines(segy.text_header_lines())));
  auto bin_header = segy.bin_header().to_json();
  if (!bin_header) return std::unexpected(ErrorReport(std::move(bin_header.error())));
  attributes.push_back(segy_text({SegyAttribute::Kind::BinaryHeader}, std::move(*bin_header)));
  auto settings_json = settings.to_json();
  if (!settings_json) return std::unexpected(ErrorReport(std::move(settings_json.error())));
  attributes.push_back(segy_text({SegyAttribute::Kind::SegySettings}, std::move(*settings_json)));
  // The label is optional, and a file without one gets no such attribute rather than an empty one.
  if (const auto& label = segy.tape_label()) {
    auto label_json = label->to_json();
    if (!label_json) return std::unexpected(ErrorReport(std::move(label_json.error())));
    attributes.push_back(segy_text({SegyAttribute::Kind::VolumeLabel}, std::move(*label_json)));
  }
  const auto extended = segy.extended_headers();
  // The key numbers extended headers with 16 bits; the reader never indexes more than that.
  for (std::size_t n = 0; n < extended.size() && n <= std::numeric_limits<std::uint16_t>::max();
       ++n) {
    // The loop bound keeps this cast lossless: n runs up to 65535, so at most 65536 headers are
    // written and none wraps round to a number already used.
    attributes.push_back(
        segy_text(SegyAttribute::extra_text_header(static_cast<std::uint16_t>(n)), extended[n]));
  }
  return attributes;
}

// Consumes the attribute list and names the collection by the full path text.
kel_geometry::GeometryDescription collection_description(const SegyImport& import,
                                                         kel_geometry::AttributeList attributes) {
  kel_geometry::GeometryDescription description;
  description.description_name = import.path;
  description.description_attributes = std::move(attributes);
  // The two enums share a name but are separate types, so the value is mapped by hand. Anything
  // other than Spatial becomes Temporal, which matters if a third kind is added.
  description.description_z_axis_type = import.z_axis.z_axis_type == ZAxisType::Spatial
                                            ? kel_geometry::ZAxisType::Spatial
                                            : kel_geometry::ZAxisType::Temporal;
  return description;
}

}  // namespace kel_parsers::segy
