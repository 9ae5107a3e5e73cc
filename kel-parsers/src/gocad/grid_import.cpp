// Voxets and 2-D grids: axes, properties, region flags and heights.
#include "kel_parsers/gocad/grid_import.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "kel_helper/floats.hpp"
#include "kel_parsers/gocad/import.hpp"
#include "kel_parsers/gocad/property_setup.hpp"
#include "kel_parsers/gocad/side_files.hpp"
#include "kel_parsers/lib/parser_error.hpp"
#include "kel_parsers/lib/property_checks.hpp"
#include "kel_parsers/lib/voxet_axes.hpp"

namespace kel_parsers::gocad {
namespace {

using kel_geometry::ErrorReport;

constexpr double default_no_data = -9999.0;

std::optional<double> number_of(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string owned(text);
  char* end = nullptr;
  const double value = std::strtod(owned.c_str(), &end);
  if (end != owned.c_str() + owned.size()) return std::nullopt;
  // strtod also reads hexadecimal numbers, which GOCAD headers never hold.
  if (owned.find_first_of("xX") != std::string::npos) return std::nullopt;
  return value;
}

bool is_kept_block(const GridPropertyHeader& block, GocadFileType type) {
  return is_valid(block) && is_not_w_or_z_entry(block.name, type);
}

bool is_height_name(const std::optional<std::string>& name) {
  return name && (*name == "W" || *name == "Z");
}

std::expected<void, ErrorReport> add_value(kel_geometry::GeometryCollection& collection,
                                           std::size_t property, kel_geometry::PropertyType type,
                                           double value, const GridNoData& no_data) {
  kel_geometry::PropertyValue stored;
  if (type == kel_geometry::PropertyType::Int) {
    const std::int64_t integer = clamp_to_int64(value);
    const auto* nd = std::get_if<std::int64_t>(&no_data);
    if (nd == nullptr) {
      return std::unexpected(ErrorReport::message(
          "Either non-numeric property or mismatch between property and no-data type."));
    }
    stored =
        kel_geometry::property_value_int(integer == *nd ? std::nullopt : std::optional(integer));
  } else {
    const auto* nd_float = std::get_if<double>(&no_data);
    const double nd = nd_float != nullptr ? *nd_float : default_no_data;
    if (std::holds_alternative<std::int64_t>(no_data)) {
      return std::unexpected(ErrorReport::message(
          "Either non-numeric property or mismatch between property and no-data type."));
    }
    const bool missing = kel_helper::floats::approx_eq(value, nd);
    if (type == kel_geometry::PropertyType::Float32) {
      stored = kel_geometry::property_value_float32(
          missing ? std::nullopt : std::optional(static_cast<float>(value)));
    } else {
      stored = kel_geometry::property_value_float64(missing ? std::nullopt : std::optional(value));
    }
  }
  auto added = collection.add_property_value(property, std::move(stored));
  if (!added) return std::unexpected(std::move(added.error()));
  return {};
}

template <typename T>
PieceSink<T> property_sink(kel_geometry::GeometryCollection& collection, std::size_t property,
                           kel_geometry::PropertyType type, const GridNoData& no_data) {
  return [&collection, property, type,
          &no_data](std::span<const T> values) -> std::expected<void, ErrorReport> {
    for (const T value : values) {
      if (auto added = add_value(collection, property, type, static_cast<double>(value), no_data);
          !added) {
        return added;
      }
    }
    return {};
  };
}

struct VoxetGeometry {
  kel_geometry::Point origin;
  kel_geometry::GridBound bound;
  std::array<kel_geometry::Vec3, 3> axes;
};

kel_geometry::Vec3 vec_of(const std::array<double, 3>& values) {
  return {values[0], values[1], values[2]};
}

std::expected<VoxetGeometry, ErrorReport> voxet_geometry(std::span<const GocadRecord> header,
                                                         GocadFileType type, bool z_up) {
  const bool voxet = type == GocadFileType::Voxet;
  auto origin = find_axis_entry(voxet ? "AXIS_O" : "ORIGIN", header, 3);
  if (!origin) return std::unexpected(std::move(origin.error()));
  std::array<std::array<double, 3>, 5> axes{};
  constexpr std::array<std::string_view, 5> keys = {"AXIS_U", "AXIS_V", "AXIS_W", "AXIS_MIN",
                                                    "AXIS_MAX"};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto entry = find_axis_entry(keys[i], header, 3);
    if (!entry) return std::unexpected(std::move(entry.error()));
    axes[i] = *entry;
  }
  auto counts = find_axis_entry("AXIS_N", header, voxet ? 3 : 2);
  if (!counts) return std::unexpected(std::move(counts.error()));
  const auto& min = axes[3];
  const auto& max = axes[4];
  std::array<double, 3> steps{};
  for (std::size_t i = 0; i < 3; ++i) steps[i] = (max[i] - min[i]) / (*counts)[i];

  VoxetGeometry geometry;
  geometry.bound = kel_geometry::new_grid_bound(
      {round_to_index(min[0] / steps[0]), round_to_index(min[1] / steps[1]),
       round_to_index(min[2] / steps[2])},
      {round_to_index(max[0] / steps[0]), round_to_index(max[1] / steps[1]),
       round_to_index(max[2] / steps[2])});
  std::array<kel_geometry::Vec3, 3> directions = {vec_of(axes[0]), vec_of(axes[1]),
                                                  vec_of(axes[2])};
  if (voxet) {
    auto completed =
        complete_voxet_axes(*counts, steps, directions[0], directions[1], directions[2]);
    if (!completed) return std::unexpected(std::move(completed.error()));
    directions = *completed;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    const double scale = 1.0 / steps[i];
    auto& d = directions[i];
    d = {d.u / scale, d.v / scale, d.w / scale};
    if (!z_up) d.w = -d.w;
  }
  geometry.axes = directions;
  geometry.origin = {(*origin)[0], (*origin)[1], z_up ? (*origin)[2] : -(*origin)[2]};
  return geometry;
}

std::expected<void, ErrorReport> read_heights(kel_geometry::GeometryCollection& collection,
                                              const GridPropertyHeader& block,
                                              const std::filesystem::path& folder, bool z_up,
                                              std::uint64_t count) {
  if (std::holds_alternative<std::int64_t>(block.no_data)) {
    return std::unexpected(ErrorReport::message("Elevation data no data value should be float."));
  }
  const auto* nd_value = std::get_if<double>(&block.no_data);
  const double no_data = nd_value != nullptr ? *nd_value : default_no_data;
  if (!block.file) {
    return std::unexpected(ErrorReport::message(
        fmt::format("The height property {} has no PROP_FILE entry", block.name.value_or(""))));
  }
  auto file = open_side_file(folder, *block.file);
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto reserved = collection.reserve_elevations(count); !reserved) return reserved;
  return read_height_values(
      *file, count, [&](std::span<const float> heights) -> std::expected<void, ErrorReport> {
        for (const float height : heights) {
          const double f = height;
          std::optional<double> value;
          if (!kel_helper::floats::approx_eq(f, no_data)) value = z_up ? f : -f;
          if (auto pushed = collection.push_elevation(value); !pushed) {
            return std::unexpected(std::move(pushed.error()));
          }
        }
        return {};
      });
}

}  // namespace

std::expected<std::array<double, 3>, ErrorReport> find_axis_entry(
    std::string_view key, std::span<const GocadRecord> records, std::size_t count) {
  for (const auto& record : records) {
    const auto* entry = std::get_if<records::PropertyEntry>(&record);
    if (entry == nullptr || entry->name != key || entry->values.size() != count) continue;
    std::array<double, 3> values{0.0, 0.0, 1.0};
    bool numeric = true;
    for (std::size_t i = 0; i < count && numeric; ++i) {
      const auto value = number_of(entry->values[i]);
      numeric = value.has_value();
      if (numeric) values[i] = *value;
    }
    if (numeric) return values;
  }
  return std::unexpected(ErrorReport::message(fmt::format("No valid {} entry found", key)));
}

std::expected<std::optional<kel_geometry::RegionFlags>, ErrorReport> read_object_region_flags(
    const GocadGeomInfo& info, const std::filesystem::path& folder) {
  auto has = info.has_regions();
  if (!has) return std::unexpected(std::move(has.error()));
  if (!*has || !info.region_flags_file) return std::nullopt;
  auto file = open_side_file(folder, *info.region_flags_file);
  if (!file) return std::unexpected(std::move(file.error()));
  auto flags = read_region_flags(*file, info);
  if (!flags) return std::unexpected(std::move(flags.error()));
  return std::move(*flags);
}

std::int64_t clamp_to_int64(double value) {
  if (std::isnan(value)) return 0;
  constexpr double limit = 9223372036854775808.0;  // 2^63
  if (value >= limit) return std::numeric_limits<std::int64_t>::max();
  if (value < -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

std::int64_t round_to_index(double value) {
  return clamp_to_int64(std::round(value));
}

std::expected<std::vector<kel_geometry::GeometryProperty>, ErrorReport> init_grid_properties(
    std::vector<GridPropertyHeader>& blocks, const std::vector<DeclaredProperty>& declarations,
    std::optional<PropAlignment> alignment, GocadFileType type) {
  const auto aligned = alignment == PropAlignment::Cells
                           ? kel_geometry::PropertyAlignment::CellAligned
                           : kel_geometry::PropertyAlignment::PointAligned;
  std::vector<kel_geometry::GeometryProperty> properties;
  for (auto& block : blocks) {
    if (!is_kept_block(block, type)) continue;
    const std::string& name = *block.name;
    const PropertyType native =
        is_short_property(block) ? PropertyType::Int64 : PropertyType::Float32;
    PropertyType chosen = native;
    const auto declared = std::find_if(declarations.begin(), declarations.end(),
                                       [&](const DeclaredProperty& d) { return d.name == name; });
    if (declared != declarations.end()) {
      if (auto fits = check_property_type(*declared, native); !fits) {
        return std::unexpected(std::move(fits.error()));
      }
      if (auto named = check_property_name(*declared, name); !named) {
        return std::unexpected(std::move(named.error()));
      }
      chosen = declared->property_type;
    }
    if (chosen == PropertyType::Int64) {
      if (const auto* value = std::get_if<double>(&block.no_data)) {
        block.no_data = clamp_to_int64(std::trunc(*value));
      } else if (std::holds_alternative<std::monostate>(block.no_data)) {
        block.no_data = std::int64_t{-9999};
      }
    }
    properties.push_back(
        kel_geometry::new_geometry_property(name, geometry_property_type(chosen), aligned));
  }
  return properties;
}

std::expected<void, ErrorReport> read_grid_property_files(
    kel_geometry::GeometryCollection& collection,
    std::span<const kel_geometry::GeometryProperty> properties,
    std::span<const GridPropertyHeader> blocks, const std::filesystem::path& folder,
    GocadFileType type, std::uint64_t value_count) {
  std::size_t index = 0;
  for (const auto& block : blocks) {
    if (!is_kept_block(block, type)) continue;
    if (index >= properties.size()) {
      return std::unexpected(ErrorReport::message(
          "Either non-numeric property or mismatch between property and no-data type."));
    }
    auto file = open_side_file(folder, *block.file);
    if (!file) {
      return std::unexpected(ErrorReport::message("Failed to open file: " + file.error().text()));
    }
    const auto value_type = kel_geometry::property_type(properties[index].data);
    const auto read =
        is_short_property(block)
            ? read_short_property_values(
                  *file, *block.file, value_count,
                  property_sink<std::int16_t>(collection, index, value_type, block.no_data))
            : read_float_property_values(
                  *file, *block.file, value_count,
                  property_sink<float>(collection, index, value_type, block.no_data));
    if (!read) return read;
    ++index;
  }
  return {};
}

std::expected<void, ErrorReport> import_grid(std::span<const GocadRecord> header,
                                             const std::filesystem::path& folder,
                                             GocadFileType type, const ReaderImportOptions& options,
                                             const CollectionOpener& open) {
  if (type != GocadFileType::Voxet && type != GocadFileType::GSurf2D) {
    return std::unexpected(ErrorReport::message("Voxets only beyond this point!"));
  }
  auto info = build_header_info(header, type, z_axis_choice(options.z_axis_type));
  if (!info) return std::unexpected(std::move(info.error()));
  auto geometry = voxet_geometry(header, type, info->z_positive_elevation);
  if (!geometry) return std::unexpected(std::move(geometry.error()));
  info->origin = geometry->origin;

  // Comments and the END record carry nothing for the property blocks, as in the header
  // inspection.
  std::vector<GocadRecord> entries;
  for (const auto& record : header) {
    if (!std::holds_alternative<records::Comment>(record) &&
        !std::holds_alternative<records::End>(record)) {
      entries.push_back(record);
    }
  }
  auto blocks = collect_grid_property_headers(entries, type);
  if (!blocks) return std::unexpected(std::move(blocks.error()));
  if (blocks->empty()) {
    return std::unexpected(ErrorReport::message("No Property-Headers found"));
  }
  const auto height_block = std::find_if(blocks->begin(), blocks->end(),
                                         [](const auto& b) { return is_height_name(b.name); });
  if (type == GocadFileType::GSurf2D && height_block == blocks->end()) {
    return std::unexpected(
        report_from_parser_error(parser_errors::BrokenGSurf{"GSurf is missing height property."}));
  }
  auto properties =
      init_grid_properties(*blocks, options.declared_properties, info->prop_alignment, type);
  if (!properties) return std::unexpected(std::move(properties.error()));
  auto orientation =
      kel_geometry::new_grid_orientation(geometry->axes[0], geometry->axes[1], geometry->axes[2]);
  if (!orientation) return std::unexpected(std::move(orientation.error()));
  auto node_count = kel_geometry::grid_bound_size(geometry->bound);
  if (!node_count) return std::unexpected(std::move(node_count.error()));

  kel_geometry::GeometryDescription description;
  description.description_name = info->name;
  description.description_origin = info->origin;
  description.description_attributes = info->attributes;
  description.description_z_axis_type =
      info->is_temporal() ? kel_geometry::ZAxisType::Temporal : kel_geometry::ZAxisType::Spatial;
  const std::vector<kel_geometry::GeometryProperty> definitions = *properties;
  auto collection = open(description, std::move(*properties));
  if (!collection) return std::unexpected(std::move(collection.error()));

  auto flags = read_object_region_flags(*info, folder);
  if (!flags) return std::unexpected(std::move(flags.error()));
  std::optional<kel_geometry::ElevationGrid> elevation;
  if (height_block != blocks->end()) elevation.emplace();
  if (auto created = (**collection)
                         .create_voxet(geometry->bound, *orientation, std::move(*flags),
                                       std::move(elevation), {});
      !created) {
    return created;
  }
  if (auto read =
          read_grid_property_files(**collection, definitions, *blocks, folder, type, *node_count);
      !read) {
    return read;
  }
  if (height_block == blocks->end()) return {};
  return read_heights(**collection, *height_block, folder, info->z_positive_elevation, *node_count);
}

}  // namespace kel_parsers::gocad
