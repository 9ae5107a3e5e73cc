// The mesh part builder and the property values of vertex lines.
#include "kel_parsers/gocad/mesh_builder.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>
#include <string>
#include <variant>

#include "kel_helper/floats.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/lib/parser_error.hpp"

namespace kel_parsers::gocad {
namespace {

using kel_geometry::ErrorReport;
namespace tracing = kel_helper::tracing;

// Turns the records of one mesh part into points, elements and property values in a
// GeometryCollection. build_mesh_part passes the records in order to a PartBuilder, which picks a
// handler by record type. Points are entered in the vertex table under their file id, and elements
// are resolved through that table, so a vertex must come before the elements that use it. The
// first error ends the part, and whatever was pushed before it stays in the collection.
constexpr std::string_view mesh_trace_target = "kel_parsers::gocad::mesh";

// 2^63: the first double above the signed 64-bit range.
constexpr double int64_limit = 9223372036854775808.0;

// A missing value becomes a null of the requested type. Types other than Int, Float32 and Float64
// are refused, missing or not.
std::expected<kel_geometry::PropertyValue, ErrorReport> converted_value(
    double value, bool missing, kel_geometry::PropertyType type) {
  switch (type) {
    case kel_geometry::PropertyType::Int: {
      if (missing) return kel_geometry::property_value_int(std::nullopt);
      // Casting an out-of-range double to an integer is undefined, hence the test first. It is
      // written negated so that NaN fails as well, and the upper bound is exclusive because 2^63
      // itself does not fit, while -2^63 does.
      if (!(value >= -int64_limit && value < int64_limit)) {
        return std::unexpected(report_from_parser_error(
            parser_errors::InvalidSyntax{"Could not parse float value as integer."}));
      }
      // Fractions are cut towards zero: 2.7 becomes 2 and -2.7 becomes -2.
      return kel_geometry::property_value_int(static_cast<std::int64_t>(std::trunc(value)));
    }
    case kel_geometry::PropertyType::Float32:
      return kel_geometry::property_value_float32(
          missing ? std::nullopt : std::optional<float>(static_cast<float>(value)));
    case kel_geometry::PropertyType::Float64:
      return kel_geometry::property_value_float64(missing ? std::nullopt
                                                          : std::optional<double>(value));
    default:
      return std::unexpected(
          ErrorReport::message("Mismatched property types found when parsing Gocad mesh."));
  }
}

std::string invalid_record_text(GocadFileType type) {
  return fmt::format("Invalid record found in {} file",
                     type == GocadFileType::GSurf2D ? "GSurf" : name_of(type));
}

// Handles one part and keeps references only, so the collection, vertex table and object must
// outlive it. count_ is the number of points for a VSet and of elements for the other types.
class PartBuilder {
 public:
  PartBuilder(kel_geometry::GeometryCollection& collection, VertexMap& vertices,
              const MeshObject& object, std::uint64_t part)
      : collection_(collection), vertices_(vertices), object_(object), part_(part) {}

  std::expected<void, ErrorReport> add(const GocadRecord& record) {
    // Overload resolution prefers an exact handler to the template one, so record types without a
    // handler of their own are accepted and ignored.
    return std::visit([this](const auto& r) { return handle(r); }, record);
  }
  std::uint64_t count() const { return count_; }

 private:
  std::expected<void, ErrorReport> handle(const records::Vertex& vertex) {
    // Stored heights are positive upwards: with z positive as depth, 120 is stored as -120.
    const double z = object_.info.z_positive_elevation ? vertex.z : -vertex.z;
    auto pushed = push_point(static_cast<std::uint64_t>(vertex.id), {vertex.x, vertex.y, z});
    if (!pushed) return pushed;
    if (object_.type == GocadFileType::VSet) ++count_;
    return push_vertex_properties(vertex.values, collection_, object_);
  }

  // Gives an existing position a new id and its own property values. The entry's point already has
  // its z sign settled, so it must not be flipped again.
  std::expected<void, ErrorReport> handle(const records::Atom& atom) {
    // No part check here, unlike in push_element: an atom may refer to a vertex of another part,
    // and elements of this part can then use the atom's id.
    auto referenced = lookup_vertex(vertices_, static_cast<std::uint64_t>(atom.vertex_id));
    if (!referenced) return std::unexpected(std::move(referenced.error()));
    auto pushed = push_point(static_cast<std::uint64_t>(atom.id), referenced->point);
    if (!pushed) return pushed;
    return push_vertex_properties(atom.values, collection_, object_);
  }

  // Adds values without adding a point; the record's id is not consulted.
  std::expected<void, ErrorReport> handle(const records::PropertyRecord& record) {
    return push_vertex_properties(record.values, collection_, object_);
  }

  std::expected<void, ErrorReport> handle(const records::Triangle& triangle) {
    // An element that does not suit the object's type is an error, not an ignored record.
    if (object_.type != GocadFileType::TSurf) return invalid();
    return push_element<kel_geometry::Triangle>(
        triangle.ids, [this](const auto& element) { return collection_.push_triangle(element); });
  }

  std::expected<void, ErrorReport> handle(const records::LineSegment& segment) {
    if (object_.type != GocadFileType::PLine) return invalid();
    return push_element<kel_geometry::Segment>(
        segment.ids, [this](const auto& element) { return collection_.push_segment(element); });
  }

  std::expected<void, ErrorReport> handle(const records::Tetrahedron& tetrahedron) {
    if (object_.type != GocadFileType::TSolid) return invalid();
    return push_element<kel_geometry::Tetrahedron>(tetrahedron.ids, [this](const auto& element) {
      return collection_.push_tetrahedron(element);
    });
  }

  std::expected<void, ErrorReport> handle(const records::Unknown& unknown) {
    std::vector<unsigned> bytes(unknown.line.begin(), unknown.line.end());
    // Where char is signed, byte 0xE9 widens to 0xFFFFFFE9; the mask brings it back to 233 for the
    // log.
    for (auto& byte : bytes) byte &= 0xFFU;
    tracing::event(tracing::Level::warn, mesh_trace_target, "Ignored unparsable Line: [{}]",
                   fmt::join(bytes, ", "));
    return {};
  }

  template <typename Other>
  std::expected<void, ErrorReport> handle(const Other&) {
    return {};
  }

  std::expected<void, ErrorReport> invalid() const {
    return std::unexpected(ErrorReport::message(invalid_record_text(object_.type)));
  }

  std::expected<void, ErrorReport> push_point(std::uint64_t id, const kel_geometry::Point& point) {
    auto index = collection_.push_point(point);
    if (!index) return std::unexpected(std::move(index.error()));
    // A repeated id replaces the entry, so later elements use the newer point; the older point
    // stays in the collection and earlier elements keep its index.
    vertices_.insert_or_assign(id, VertexEntry{*index, point, part_});
    return {};
  }

  // Resolves every id before anything of the element is pushed.
  template <typename Element, std::size_t N, typename Push>
  std::expected<void, ErrorReport> push_element(const std::int64_t (&ids)[N], Push push) {
    Element element;
    for (std::size_t i = 0; i < N; ++i) {
      auto entry = lookup_vertex(vertices_, static_cast<std::uint64_t>(ids[i]));
      if (!entry) return std::unexpected(std::move(entry.error()));
      // The table can hold vertices of other parts. One of those is reported just like an unknown
      // id.
      if (entry->part != part_) {
        return std::unexpected(
            ErrorReport::message(fmt::format("Vertexindex {} not found", ids[i])));
      }
      // The element stores the collection's point index, not the id from the file.
      element.indices[i] = entry->index;
    }
    auto pushed = push(element);
    if (!pushed) return std::unexpected(std::move(pushed.error()));
    // Counted only once the collection has accepted the element.
    ++count_;
    return {};
  }

  kel_geometry::GeometryCollection& collection_;
  VertexMap& vertices_;
  const MeshObject& object_;
  std::uint64_t part_;
  std::uint64_t count_ = 0;
};

}  // namespace

std::expected<void, ErrorReport> push_vertex_properties(
    std::span<const GocadValue> values, kel_geometry::GeometryCollection& collection,
    const MeshObject& object) {
  const std::size_t n = object.property_types.size();
  // Too few values is an error, too many only a warning: with 3 components and 5 values, the first
  // 3 are stored and the loop never reaches the rest.
  if (values.size() < n) {
    return std::unexpected(
        ErrorReport::message("found VRTX with less properties than PROPERTIES suggests"));
  }
  if (values.size() > n) {
    tracing::event(tracing::Level::warn, mesh_trace_target,
                   "found VRTX with more properties than PROPERTIES suggests");
  }
  const auto& no_data = object.properties.component_no_data;
  for (std::size_t i = 0; i < n; ++i) {
    // Guards the no_data[i] access below; components before i have been stored by then.
    if (i >= no_data.size()) {
      return std::unexpected(
          ErrorReport::message("Mismatched property types found when parsing Gocad mesh."));
    }
    const kel_geometry::PropertyType type = object.property_types[i];
    // Starts as missing, so a text value in place of a number is stored as null.
    std::expected<kel_geometry::PropertyValue, ErrorReport> value =
        converted_value(0.0, true, type);
    if (const double* number = std::get_if<double>(&values[i].value)) {
      // A number close to the component's no-data value becomes null. That also bypasses the
      // integer range check, so a no-data value of 1e30 is accepted for an Int component.
      value =
          converted_value(*number, kel_helper::floats::approx_eq(*number, no_data[i].first), type);
    }
    if (!value) return std::unexpected(std::move(value.error()));
    if (auto added = collection.add_property_value(i, std::move(*value)); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  return {};
}

std::expected<std::uint64_t, ErrorReport> build_mesh_part(
    std::vector<GocadRecord> records, kel_geometry::GeometryCollection& collection,
    VertexMap& vertices, const MeshObject& object, std::uint64_t part) {
  // Grid objects are refused before the collection or the table is touched.
  if (is_grid_file_type(object.type)) {
    return std::unexpected(ErrorReport::message("internal error: entered unreachable code"));
  }
  PartBuilder builder(collection, vertices, object, part);
  for (auto& record : records) {
    if (auto added = builder.add(record); !added) return std::unexpected(std::move(added.error()));
    record = records::End{};  // releases the record's values once they are stored
  }
  return builder.count();
}

}  // namespace kel_parsers::gocad
