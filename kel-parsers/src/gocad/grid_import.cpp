// Voxets and 2-D grids: axes, properties, region flags and heights.
#include "kel_parsers/gocad/grid_import.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include "kel_helper/float_text.hpp"
#include "kel_helper/floats.hpp"
#include "kel_parsers/gocad/import.hpp"
#include "kel_parsers/gocad/property_setup.hpp"
#include "kel_parsers/gocad/side_files.hpp"
#include "kel_parsers/lib/ascii_case.hpp"
#include "kel_parsers/lib/parser_error.hpp"
#include "kel_parsers/lib/property_checks.hpp"
#include "kel_parsers/lib/voxet_axes.hpp"

namespace kel_parsers::gocad {
namespace {

using kel_geometry::ErrorReport;

// Stands in where a block's no-data value is not given, for float properties and heights alike.
constexpr double default_no_data = -9999.0;

// A whole header value as a number: an optional sign, digits with an optional fraction and
// exponent, or inf, infinity or nan in any letter case. Read without the process locale, whose
// decimal separator may be a comma.
std::optional<double> number_of(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // The one allowed sign has been removed, so a lone "+" and a double sign such as "--5" end here.
  if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
  double value = 0.0;
  if (equals_ascii_no_case(text, "infinity")) {
    value = std::numeric_limits<double>::infinity();
  } else {
    const auto number = complete_float(text);
    // The number must fill the whole text: "12.5m" leaves a rest and is refused.
    if (!number || !number->rest.empty()) return std::nullopt;
    value = number->value;
  }
  return negative ? -value : value;
}

// init_grid_properties and read_grid_property_files both filter with this function. That keeps the
// nth kept block paired with the nth property, so the two must not use different conditions.
bool is_kept_block(const GridPropertyHeader& block, GocadFileType type) {
  return is_valid(block) && is_not_w_or_z_entry(block.name, type);
}

// The match is exact, so a property named "z" is not taken for the heights.
bool is_height_name(const std::optional<std::string>& name) {
  return name && (*name == "W" || *name == "Z");
}

constexpr std::string_view no_data_mismatch =
    "Either non-numeric property or mismatch between property and no-data type.";

// The no-data value as the file stores values: a float file holds the nearest float to the
// header's number (-9999.99 as a float is not -9999.99 as a double), so the two are compared
// there.
template <typename Stored>
double no_data_as_stored(double no_data) {
  if constexpr (std::is_same_v<Stored, float>) {
    return static_cast<double>(static_cast<float>(no_data));
  } else {
    return no_data;
  }
}

// Drops the fraction towards zero, so a stored 3.7 becomes 3. Floats out of the integer range are
// clamped and NaN becomes 0, both by clamp_to_int64.
template <typename Stored>
std::int64_t integer_of(Stored value) {
  if constexpr (std::is_floating_point_v<Stored>) {
    return clamp_to_int64(static_cast<double>(value));
  } else {
    return static_cast<std::int64_t>(value);
  }
}

// Converts one stored number to the property's type and appends it. The no-data marker becomes an
// empty value rather than being left out, so later values keep their node.
template <typename Stored>
std::expected<void, ErrorReport> add_value(kel_geometry::GeometryCollection& collection,
                                           std::size_t property, kel_geometry::PropertyType type,
                                           Stored stored, const GridNoData& no_data) {
  kel_geometry::PropertyValue value;
  if (type == kel_geometry::PropertyType::Int) {
    // An Int property needs an integer marker; init_grid_properties has converted it in the block
    // beforehand when it chose Int64.
    const auto* nd = std::get_if<std::int64_t>(&no_data);
    if (nd == nullptr) return std::unexpected(ErrorReport::message(std::string(no_data_mismatch)));
    const std::int64_t integer = integer_of(stored);
    // The comparison comes after the conversion: a stored -9999.4 becomes -9999 and counts as
    // missing if the marker is -9999.
    value =
        kel_geometry::property_value_int(integer == *nd ? std::nullopt : std::optional(integer));
  } else {
    // The reverse mismatch: an integer marker does not fit a floating-point property.
    if (std::holds_alternative<std::int64_t>(no_data)) {
      return std::unexpected(ErrorReport::message(std::string(no_data_mismatch)));
    }
    // Null means the header gave no marker, as the integer case has been ruled out above.
    const auto* nd_float = std::get_if<double>(&no_data);
    const double nd = no_data_as_stored<Stored>(nd_float != nullptr ? *nd_float : default_no_data);
    const auto wide = static_cast<double>(stored);
    // The marker is matched approximately, and before the value is narrowed to the property's own
    // type.
    const bool missing = kel_helper::floats::approx_eq(wide, nd);
    if (type == kel_geometry::PropertyType::Float32) {
      value = kel_geometry::property_value_float32(
          missing ? std::nullopt : std::optional(static_cast<float>(wide)));
    } else {
      value = kel_geometry::property_value_float64(missing ? std::nullopt : std::optional(wide));
    }
  }
  auto added = collection.add_property_value(property, std::move(value));
  if (!added) return std::unexpected(std::move(added.error()));
  return {};
}

// The returned function keeps references to the collection and the no-data value, so both must
// outlive it. In read_grid_property_files they belong to the caller and stay alive until the last
// piece is read.
template <typename T>
PieceSink<T> property_sink(kel_geometry::GeometryCollection& collection, std::size_t property,
                           kel_geometry::PropertyType type, const GridNoData& no_data) {
  return [&collection, property, type,
          &no_data](std::span<const T> values) -> std::expected<void, ErrorReport> {
    for (const T value : values) {
      if (auto added = add_value(collection, property, type, value, no_data); !added) {
        return added;
      }
    }
    return {};
  };
}

struct VoxetGeometry {
  kel_geometry::Point origin;
  // The upper corner is the lower one plus the node count, so it lies one past the last node: 3
  // nodes starting at 1 give 1 to 4.
  kel_geometry::GridBound bound;
  // Vectors from one node to its neighbour, not the full extent of the grid.
  std::array<kel_geometry::Vec3, 3> axes;
  std::uint64_t node_count = 0;
};

kel_geometry::Vec3 vec_of(const std::array<double, 3>& values) {
  return {values[0], values[1], values[2]};
}

// The node counts of AXIS_N as whole numbers of at least one node.
std::expected<std::array<std::int64_t, 3>, ErrorReport> whole_node_counts(
    const std::array<double, 3>& counts) {
  std::array<std::int64_t, 3> whole{};
  for (std::size_t i = 0; i < 3; ++i) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
    // upper limit lies below 2^63 and keeps the cast defined; the last test refuses fractions such
    // as 2.5.
    if (!(counts[i] >= 1.0 && counts[i] < 9.2e18) || counts[i] != std::trunc(counts[i])) {
      return std::unexpected(ErrorReport::message(
          fmt::format("AXIS_N must give whole numbers of nodes, but gives {} {} {}",
                      kel_helper::float_text(counts[0]), kel_helper::float_text(counts[1]),
                      kel_helper::float_text(counts[2]))));
    }
    whole[i] = static_cast<std::int64_t>(counts[i]);
  }
  return whole;
}

// GOCAD places N nodes from AXIS_MIN to AXIS_MAX along each axis, so neighbours are
// (AXIS_MAX - AXIS_MIN) / (N - 1) axis lengths apart; a single node keeps the axis vector's
// length. The index box starts at round(AXIS_MIN / step) and holds N nodes, and the origin is
// chosen so that its first node lies exactly at AXIS_O + AXIS_MIN (each axis along its vector),
// also where AXIS_MIN is no whole number of steps.
std::expected<VoxetGeometry, ErrorReport> voxet_geometry(std::span<const GocadRecord> header,
                                                         GocadFileType type, bool z_up) {
  // The two object types differ in their keywords: a 2-D grid has ORIGIN instead of AXIS_O and
  // gives two node counts instead of three.
  const bool voxet = type == GocadFileType::Voxet;
  auto origin = find_axis_entry(voxet ? "AXIS_O" : "ORIGIN", header, 3);
  if (!origin) return std::unexpected(std::move(origin.error()));
  std::array<std::array<double, 3>, 5> axes{};
  // The order fixes the indexes used below: 0 to 2 are the axis vectors, 3 is the minimum and 4
  // the maximum.
  constexpr std::array<std::string_view, 5> keys = {"AXIS_U", "AXIS_V", "AXIS_W", "AXIS_MIN",
                                                    "AXIS_MAX"};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto entry = find_axis_entry(keys[i], header, 3);
    if (!entry) return std::unexpected(std::move(entry.error()));
    axes[i] = *entry;
  }
  // With two counts, find_axis_entry fills in 1 for the third, so a 2-D grid is handled as a box
  // with one layer.
  auto counts = find_axis_entry("AXIS_N", header, voxet ? 3 : 2);
  if (!counts) return std::unexpected(std::move(counts.error()));
  auto nodes = whole_node_counts(*counts);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  const auto& min = axes[3];
  const auto& max = axes[4];
  std::array<double, 3> steps{};
  for (std::size_t i = 0; i < 3; ++i) {
    // Five nodes from 0 to 1 are 0.25 apart. A single node would divide by zero, so its step is
    // set to 1.
    steps[i] = (*nodes)[i] > 1 ? (max[i] - min[i]) / static_cast<double>((*nodes)[i] - 1) : 1.0;
  }

  VoxetGeometry geometry;
  const std::array<kel_geometry::Vec3, 3> given = {vec_of(axes[0]), vec_of(axes[1]),
                                                   vec_of(axes[2])};
  std::array<kel_geometry::Vec3, 3> directions = given;
  // The completed vectors are used for the node spacing, while the vectors as given still place
  // the first node below.
  if (voxet) {
    auto completed = complete_voxet_axes(*counts, steps, given[0], given[1], given[2]);
    if (!completed) return std::unexpected(std::move(completed.error()));
    directions = *completed;
  }
  // An empty range (AXIS_MIN equal to AXIS_MAX) has no step to count in; it starts at 0.
  const auto start_index = [&](std::size_t i) {
    // With AXIS_MIN 0.5 and a step of 0.25 the box starts at index 2. The test for a finite,
    // non-zero step keeps the division meaningful.
    return steps[i] != 0.0 && std::isfinite(steps[i]) ? round_to_index(min[i] / steps[i])
                                                      : std::int64_t{0};
  };
  kel_geometry::GridPoint lower{start_index(0), start_index(1), start_index(2)};
  kel_geometry::GridPoint upper{};
  // A tiny step can push the start index up to the clamped integer limit, where adding the node
  // count would overflow.
  if (__builtin_add_overflow(lower.x, (*nodes)[0], &upper.x) ||
      __builtin_add_overflow(lower.y, (*nodes)[1], &upper.y) ||
      __builtin_add_overflow(lower.z, (*nodes)[2], &upper.z)) {
    return std::unexpected(ErrorReport::message("The grid's index range is too large."));
  }
  geometry.bound = kel_geometry::new_grid_bound(lower, upper);
  // The size is computed once from the box, and import_grid uses this number as the value count
  // for property files and heights alike.
  auto node_count = kel_geometry::grid_bound_size(geometry.bound);
  if (!node_count) return std::unexpected(std::move(node_count.error()));
  geometry.node_count = *node_count;

  // The first node, then the origin that puts it at the lower index.
  kel_geometry::Point first = {(*origin)[0], (*origin)[1], (*origin)[2]};
  const std::array<std::int64_t, 3> lower_index = {lower.x, lower.y, lower.z};
  for (std::size_t i = 0; i < 3; ++i) {
    // The range is applied before the division, so that a range of 1 over N - 1 steps gives
    // AXIS_U / (N - 1) with a single rounding.
    auto& d = directions[i];
    // An axis with one node keeps its vector unscaled, matching the step of 1 above.
    if ((*nodes)[i] > 1) {
      const double range = max[i] - min[i];
      const auto gaps = static_cast<double>((*nodes)[i] - 1);
      d = {d.u * range / gaps, d.v * range / gaps, d.w * range / gaps};
    }
    // Moves from the origin by AXIS_MIN along the given vector, before scaling.
    first = {first.x + min[i] * given[i].u, first.y + min[i] * given[i].v,
             first.z + min[i] * given[i].w};
  }
  // Steps back from the first node by its index. For AXIS_U (1,0,0), origin 0, range 0.5 to 2.5
  // and 3 nodes, the step is 1 and 0.5 rounds to index 1. The first node is at 0.5, so the origin
  // becomes -0.5, and indexes 1, 2 and 3 fall on 0.5, 1.5 and 2.5.
  kel_geometry::Point placed = first;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto k = static_cast<double>(lower_index[i]);
    // Index 0 needs no shift, and skipping it avoids the NaN that 0 times an infinite component
    // would give.
    if (k == 0.0) continue;
    const auto& d = directions[i];
    placed = {placed.x - k * d.u, placed.y - k * d.v, placed.z - k * d.w};
  }
  // Negating the z part of the origin and of the three vectors mirrors the whole grid. This has to
  // follow the placement above, which works in the file's own direction.
  if (!z_up) {
    for (auto& d : directions) d.w = -d.w;
    placed.z = -placed.z;
  }
  geometry.axes = directions;
  geometry.origin = placed;
  return geometry;
}

// Reads the block's file as floats and pushes one elevation per value, in file order. The voxet
// must already have been created, as import_grid does.
std::expected<void, ErrorReport> read_heights(kel_geometry::GeometryCollection& collection,
                                              const GridPropertyHeader& block,
                                              const std::filesystem::path& folder, bool z_up,
                                              std::uint64_t count) {
  if (std::holds_alternative<std::int64_t>(block.no_data)) {
    return std::unexpected(ErrorReport::message("Elevation data no data value should be float."));
  }
  const auto* nd_value = std::get_if<double>(&block.no_data);
  // Heights are stored as floats, so the marker is rounded to float before the comparison.
  const double no_data =
      no_data_as_stored<float>(nd_value != nullptr ? *nd_value : default_no_data);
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
          // The marker is compared with the height as stored, before the sign is flipped for
          // depth; otherwise -9999 would turn into 9999 and pass as a real height. A missing
          // height is still pushed, as an empty value, to keep the following ones at their nodes.
          if (!kel_helper::floats::approx_eq(f, no_data)) value = z_up ? f : -f;
          if (auto pushed = collection.push_elevation(value); !pushed) {
            return std::unexpected(std::move(pushed.error()));
          }
        }
        return {};
      });
}

}  // namespace

// Returns the first entry with this key, exactly the requested number of values, and numbers
// throughout. Entries that fail one of these tests are skipped, so a malformed line does not hide
// a good one further on. The count must not exceed 3, the size of the result.
std::expected<std::array<double, 3>, ErrorReport> find_axis_entry(
    std::string_view key, std::span<const GocadRecord> records, std::size_t count) {
  for (const auto& record : records) {
    const auto* entry = std::get_if<records::PropertyEntry>(&record);
    if (entry == nullptr || entry->name != key || entry->values.size() != count) continue;
    // Values beyond the count keep these defaults: AXIS_N with "10 20" and a count of 2 gives 10,
    // 20, 1.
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

// Returns nullopt when the header describes no usable regions, the flags when it does, and an
// error when the declaration is contradictory or incomplete.
std::expected<std::optional<kel_geometry::RegionFlags>, ErrorReport> read_object_region_flags(
    const GocadGeomInfo& info, const std::filesystem::path& folder) {
  auto has = info.has_regions();
  if (!has) return std::unexpected(std::move(has.error()));
  if (!*has) return std::nullopt;
  // Declared regions are never dropped: without their file or element size the import fails.
  const bool sgrid = info.file_type == GocadFileType::SGrid;
  const auto missing = [](std::string_view key) {
    return ErrorReport::message(fmt::format("Regions are declared, but {} is missing", key));
  };
  // The keyword in the message follows the object type, in line with the flag_keywords table that
  // fills these fields.
  if (!info.region_flags_file) {
    return std::unexpected(missing(sgrid ? "REGION_FLAGS_FILE" : "FLAGS_FILE"));
  }
  if (!info.flags_esize)
    return std::unexpected(missing(sgrid ? "REGION_FLAGS_ESIZE" : "FLAGS_ESIZE"));
  auto file = open_side_file(folder, *info.region_flags_file);
  if (!file) return std::unexpected(std::move(file.error()));
  auto flags = read_region_flags(*file, info);
  if (!flags) return std::unexpected(std::move(flags.error()));
  return std::move(*flags);
}

// Converting a double outside the integer range is undefined behaviour in C++, so the limits are
// handled before the cast. The fraction is cut off: -2.7 gives -2.
std::int64_t clamp_to_int64(double value) {
  if (std::isnan(value)) return 0;
  constexpr double limit = 9223372036854775808.0;  // 2^63
  // The largest int64 value, 2^63 - 1, has no exact double, so the test uses 2^63 itself and
  // includes equality.
  if (value >= limit) return std::numeric_limits<std::int64_t>::max();
  // Here equality is left out, because -2^63 is a valid int64 value and converts exactly.
  if (value < -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int64_t round_to_index(double value) {
  return clamp_to_int64(std::round(value));
}

// Also changes the blocks: for Int64 properties the no-data value is rewritten as an integer. It
// must therefore run before read_grid_property_files, whose values are compared with that marker.
std::expected<std::vector<kel_geometry::GeometryProperty>, ErrorReport> init_grid_properties(
    std::vector<GridPropertyHeader>& blocks, const std::vector<DeclaredProperty>& declarations,
    std::optional<PropAlignment> alignment, GocadFileType type) {
  // An alignment that is not given is treated like POINTS.
  const auto aligned = alignment == PropAlignment::Cells
                           ? kel_geometry::PropertyAlignment::CellAligned
                           : kel_geometry::PropertyAlignment::PointAligned;
  std::vector<kel_geometry::GeometryProperty> properties;
  for (auto& block : blocks) {
    if (!is_kept_block(block, type)) continue;
    const std::string& name = *block.name;
    const PropertyType native = native_property_type(block);
    PropertyType chosen = native;
    // A declaration applies to the block of the same name. Without one, the property keeps the
    // type derived from the block itself.
    const auto declared = std::find_if(declarations.begin(), declarations.end(),
                                       [&](const DeclaredProperty& d) { return d.name == name; });
    if (declared != declarations.end()) {
      // The declared type is taken over only after it has been checked against the type in the
      // file.
      if (auto fits = check_property_type(*declared, native); !fits) {
        return std::unexpected(std::move(fits.error()));
      }
      if (auto named = check_property_name(*declared, name); !named) {
        return std::unexpected(std::move(named.error()));
      }
      chosen = declared->property_type;
    }
    if (chosen == PropertyType::Int64) {
      // A marker written as -9999.9 becomes -9999, cut off in the same way as stored floats are in
      // integer_of. An integer marker stays as it is.
      if (const auto* value = std::get_if<double>(&block.no_data)) {
        block.no_data = clamp_to_int64(std::trunc(*value));
      } else if (std::holds_alternative<std::monostate>(block.no_data)) {
        // Matches default_no_data, but has to be stored here because add_value refuses an Int
        // property without an integer marker.
        block.no_data = std::int64_t{-9999};
      }
    }
    properties.push_back(
        kel_geometry::new_geometry_property(name, geometry_value_type(chosen), aligned));
  }
  return properties;
}

// The properties must come from init_grid_properties for the same blocks and type, since they are
// paired by position among the kept blocks. The collection receives the values under that same
// index.
std::expected<void, ErrorReport> read_grid_property_files(
    kel_geometry::GeometryCollection& collection,
    std::span<const kel_geometry::GeometryProperty> properties,
    std::span<const GridPropertyHeader> blocks, const std::filesystem::path& folder,
    GocadFileType type, std::uint64_t value_count) {
  // Every file is opened before any is read, so a missing one fails the import before a value
  // of another has been sent.
  std::vector<const GridPropertyHeader*> kept;
  // The list is complete before the readers are built from its elements, so these no longer move
  // when it grows.
  std::vector<BufferedFile> files;
  for (const auto& block : blocks) {
    if (!is_kept_block(block, type)) continue;
    // More kept blocks than properties would lead to an access past the end of the properties
    // below.
    if (kept.size() >= properties.size()) {
      return std::unexpected(ErrorReport::message(std::string(no_data_mismatch)));
    }
    auto file = open_side_file(folder, *block.file);
    if (!file) {
      return std::unexpected(ErrorReport::message("Failed to open file: " + file.error().text()));
    }
    kept.push_back(&block);
    files.push_back(std::move(*file));
  }
  std::vector<PropertyFileReader> readers;
  readers.reserve(files.size());
  for (std::size_t index = 0; index < files.size(); ++index) {
    const GridPropertyHeader& block = *kept[index];
    // The target type comes from the property and the stored type from the block. They can differ,
    // as when a float file fills a property declared as an integer; add_value does the conversion.
    const auto value_type = kel_geometry::property_type(properties[index].data);
    PropertySink sink;
    if (is_short_property(block)) {
      sink = property_sink<std::int16_t>(collection, index, value_type, block.no_data);
    } else if (is_rgba_property(block)) {
      sink = property_sink<std::uint32_t>(collection, index, value_type, block.no_data);
    } else {
      // Blocks that are neither short nor RGBA are read as floats.
      sink = property_sink<float>(collection, index, value_type, block.no_data);
    }
    readers.emplace_back(files[index], *block.file, value_count, std::move(sink));
  }
  // The files take turns, a piece of each per pass, each property's values in file order.
  std::vector<std::byte> buffer(property_piece_size);
  for (bool more = !readers.empty(); more;) {
    more = false;
    for (auto& reader : readers) {
      // The read comes before the flag is combined, so a reader gets its turn even when an earlier
      // one has already reported more. The buffer is shared, because a piece is dealt with before
      // the next is read.
      auto read = reader.read_piece(buffer);
      if (!read) return std::unexpected(std::move(read.error()));
      more = more || *read;
    }
  }
  return {};
}

// Refuses a named property without a file of its own when the header points to an ASCII data file.
// Without that entry, blocks lacking a file are let through here and left to the later steps.
std::expected<void, ErrorReport> check_property_sources(
    const GocadGeomInfo& info, std::span<const GridPropertyHeader> blocks) {
  if (!info.ascii_data_file) return {};
  for (const auto& block : blocks) {
    if (block.name && !block.file) {
      return std::unexpected(ErrorReport::message(fmt::format(
          "Property {} cannot be imported: its values are in the ASCII_DATA_FILE {}, which is "
          "not supported",
          *block.name, *info.ascii_data_file)));
    }
  }
  return {};
}

// Runs the header checks first and opens the collection after them, so a faulty header fails
// before the receiver is involved. Then the grid is created, the properties are filled, and the
// heights come last.
std::expected<void, ErrorReport> import_grid(std::span<const GocadRecord> header,
                                             const std::filesystem::path& folder,
                                             GocadFileType type, const ReaderImportOptions& options,
                                             const CollectionOpener& open) {
  if (type != GocadFileType::Voxet && type != GocadFileType::GSurf2D) {
    return std::unexpected(ErrorReport::message("Voxets only beyond this point!"));
  }
  auto info = build_header_info(header, type, z_axis_choice(options.z_axis_type));
  if (!info) return std::unexpected(std::move(info.error()));
  // The direction was settled by build_header_info, which must therefore run first.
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
  if (auto sources = check_property_sources(*info, *blocks); !sources) return sources;
  // The iterator stays valid to the end: init_grid_properties changes no-data values in the blocks
  // but neither adds nor removes a block.
  const auto height_block = std::find_if(blocks->begin(), blocks->end(),
                                         [](const auto& b) { return is_height_name(b.name); });
  // A 2-D grid gets its shape from the heights, so it cannot do without them; for a Voxet they are
  // optional.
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
  const std::uint64_t node_count = geometry->node_count;

  kel_geometry::GeometryDescription description = collection_description(*info);
  description.description_origin = info->origin;
  // A copy, because the list is moved into the collection on the next step while its types are
  // still needed for reading the files.
  const std::vector<kel_geometry::GeometryProperty> definitions = *properties;
  auto collection = open(description, std::move(*properties));
  if (!collection) return std::unexpected(std::move(collection.error()));

  auto flags = read_object_region_flags(*info, folder);
  if (!flags) return std::unexpected(std::move(flags.error()));
  std::optional<kel_geometry::ElevationGrid> elevation;
  // An elevation grid is passed, still empty, only if there is a height block; read_heights adds
  // its values afterwards.
  if (height_block != blocks->end()) elevation.emplace();
  if (auto created = (**collection)
                         .create_voxet(geometry->bound, *orientation, std::move(*flags),
                                       std::move(elevation), {});
      !created) {
    return created;
  }
  if (auto read =
          read_grid_property_files(**collection, definitions, *blocks, folder, type, node_count);
      !read) {
    return read;
  }
  if (height_block == blocks->end()) return {};
  // The same direction flag as for the geometry is passed on, so heights and axes are mirrored
  // together.
  return read_heights(**collection, *height_block, folder, info->z_positive_elevation, node_count);
}

}  // namespace kel_parsers::gocad
