// The merged shapefile reader: a layer of single points as one point set with per-point
// properties taken from the attribute fields.
#include "kel_parsers/gdal_based/merge_shapefile_parser.hpp"

#include "kel_parsers/gdal_based/gdal_error.hpp"
#include "kel_parsers/gdal_based/geometry_points.hpp"
#include "kel_parsers/gdal_based/handles.hpp"
#include "kel_parsers/gdal_based/one_layer.hpp"
#include "reader_trace.hpp"

namespace kel_parsers::gdal_based::merge_shapefile_parser {

namespace {
using kel_geometry::ErrorReport;
using kel_geometry::PropertyType;

// Describes a layer of single points as one header, or imports it as one point set. In both cases
// the first record's attributes fix the names, types and order of the properties. The import opens
// the collection with these properties, creates the point set, rewinds the layer and then adds one
// point per record, with attribute j of the record going to property j. Values must have the type
// the first record set, or be unset. The first error ends the work and is returned.
kel_geometry::ErrorReport unsupported_property_type(
    std::source_location where = std::source_location::current()) {
  return ErrorReport::message("Unsupported property type", where);
}

// The header's name of a property type.
kel_parsers::PropertyType header_property_type(PropertyType type) {
  switch (type) {
    case PropertyType::Int:
      return kel_parsers::PropertyType::Int64;
    case PropertyType::Bool:
      return kel_parsers::PropertyType::Bool;
    case PropertyType::String:
      return kel_parsers::PropertyType::String;
    // Serves Float64; property_type_of, which supplies the types here, yields no others than the
    // four.
    default:
      return kel_parsers::PropertyType::Float64;
  }
}

// The value of one attribute for a property of `type`: the same kind of value, or missing for an
// unset attribute; anything else has no place in the column.
std::expected<kel_geometry::PropertyValue, kel_geometry::ErrorReport> property_value(
    const kel_geometry::AttributeValue& value, PropertyType type) {
  // An unset attribute still gives a value, an empty one of the property's own type, so the point
  // gets its entry in the column.
  if (std::holds_alternative<kel_geometry::AttributeNotSet>(value)) {
    switch (type) {
      case PropertyType::Int:
        return kel_geometry::property_value_int(std::nullopt);
      case PropertyType::Float64:
        return kel_geometry::property_value_float64(std::nullopt);
      case PropertyType::Bool:
        return kel_geometry::property_value_bool(std::nullopt);
      case PropertyType::String:
        return kel_geometry::property_value_string(std::nullopt);
      default:
        return std::unexpected(unsupported_property_type());
    }
  }
  // Both the held value and the declared type must agree, and numbers are not converted: an
  // integer in a Float64 property falls through to the error at the end.
  if (const auto* v = std::get_if<std::int64_t>(&value); v && type == PropertyType::Int) {
    return kel_geometry::property_value_int(*v);
  }
  if (const auto* v = std::get_if<double>(&value); v && type == PropertyType::Float64) {
    return kel_geometry::property_value_float64(*v);
  }
  if (const auto* v = std::get_if<bool>(&value); v && type == PropertyType::Bool) {
    return kel_geometry::property_value_bool(*v);
  }
  if (const auto* v = std::get_if<std::string>(&value); v && type == PropertyType::String) {
    return kel_geometry::property_value_string(*v);
  }
  return std::unexpected(unsupported_property_type());
}

// The first record in reading order, which names the properties.
std::expected<Feature, kel_geometry::ErrorReport> first_record(OGRLayerH layer,
                                                               std::string_view file,
                                                               const std::string& missing) {
  // Choosing the layer may have moved its reading position, so the first record is only certain
  // after a reset.
  OGR_L_ResetReading(layer);
  auto record = next_whole_feature(layer, file);
  // Reaching the end at once means there are no records; turning that into the caller's message
  // lets callers use a returned record without a null check.
  if (record && !*record) return std::unexpected(ErrorReport::message(missing));
  return record;
}

// The order of this list is the column order that add_record relies on.
std::expected<std::vector<kel_geometry::GeometryProperty>, kel_geometry::ErrorReport>
declared_properties(const kel_geometry::AttributeList& attributes) {
  std::vector<kel_geometry::GeometryProperty> properties;
  for (const auto& [key, value] : attributes) {
    // An unset attribute has no type of its own, so the first record needs a value in each field
    // it lists; later records may leave fields unset.
    auto type = property_type_of(value);
    if (!type) return std::unexpected(std::move(type.error()));
    properties.push_back(
        kel_geometry::new_geometry_property(kel_geometry::fmt_attribute_key(key), *type));
  }
  return properties;
}

// The one vertex of a single-point record.
std::expected<kel_geometry::Point, kel_geometry::ErrorReport> single_point(OGRFeatureH record) {
  OGRGeometryH geometry = OGR_F_GetGeometryRef(record);
  // Geometries made of parts are refused, even a multipoint with one member, which the check on
  // the kind in import_merged_shapefile lets through.
  if (geometry == nullptr || OGR_G_GetGeometryCount(geometry) != 0) {
    return std::unexpected(ErrorReport::message("Expected single point geometries"));
  }
  std::vector<kel_geometry::Point> points;
  append_points(geometry, points);
  // A line or an empty geometry would leave its values without a point of their own.
  if (points.size() != 1)
    return std::unexpected(ErrorReport::message("Expected single point geometries"));
  return points.front();
}

// Reads the attributes and checks the point before touching the collection, so a failure in either
// adds nothing. The point is pushed first and its values follow.
std::expected<void, kel_geometry::ErrorReport> add_record(
    OGRFeatureH record, const std::vector<kel_geometry::GeometryProperty>& properties,
    kel_geometry::GeometryCollection& collection) {
  auto attributes = feature_attributes(record);
  if (!attributes) return std::unexpected(std::move(attributes.error()));
  auto point = single_point(record);
  if (!point) return std::unexpected(std::move(point.error()));
  auto id = collection.push_point(*point);
  if (!id) return std::unexpected(std::move(id.error()));
  // Attributes and properties are paired by position, not by name; the smaller size keeps the
  // index inside both lists when a record has more or fewer readable fields than the first one.
  const std::size_t shared = std::min(attributes->size(), properties.size());
  for (std::size_t j = 0; j < shared; ++j) {
    auto value =
        property_value((*attributes)[j].second, kel_geometry::property_type(properties[j].data));
    if (!value) return std::unexpected(std::move(value.error()));
    auto added = collection.add_property_value(j, std::move(*value));
    if (!added) return std::unexpected(std::move(added.error()));
  }
  return {};
}

std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> describe(
    const std::filesystem::path& folder, const std::string& file_name,
    const GdalHeaderOptions& options) {
  // Other kinds get an empty list rather than an error, and the file is not even opened for them.
  if (options.kind != GdalGeometryKind::PointSet) {
    kel_helper::tracing::event(kel_helper::tracing::Level::debug, reader_trace_target,
                               "Unknown file type: {}", name_of(options.kind));
    return {};
  }
  auto dataset = open_vector_dataset(folder / file_name);
  if (!dataset) return std::unexpected(std::move(dataset.error()));
  auto layer = layer_with_features(*dataset, file_name, kMergedShapefileFormat);
  if (!layer) return std::unexpected(std::move(layer.error()));
  // layer_with_features gives null without an error for a dataset that has no layers, so this has
  // to be checked before the layer is read.
  if (*layer == nullptr) return std::unexpected(null_pointer_error("OGR_DS_GetLayer"));
  auto record = first_record(*layer, file_name, "Empty geometry");
  if (!record) return std::unexpected(std::move(record.error()));
  auto attributes = feature_attributes(record->get());
  if (!attributes) return std::unexpected(std::move(attributes.error()));

  FileHeader header;
  header.object_start = 0;
  header.object_end = 0;
  // "wells.shp" gives the header name "wells".
  header.name = file_stem_lossy(file_name);
  header.geometry_kind = GdalGeometryKind::PointSet;
  header.z_axis_type = ZAxisType::Spatial;
  for (const auto& [key, value] : *attributes) {
    kel_helper::tracing::event(kel_helper::tracing::Level::debug, reader_trace_target, "k={}",
                               kel_geometry::debug_text(key));
    auto type = property_type_of(value);
    if (!type) return std::unexpected(std::move(type.error()));
    // Formats the key in the same way as declared_properties, so the header shows the property
    // names the import will use.
    header.properties.push_back(
        {kel_geometry::fmt_attribute_key(key), header_property_type(*type), false});
  }
  return std::vector<FileHeader>{std::move(header)};
}
}  // namespace

// Accepts integers, floating-point numbers, texts and booleans; an unset value or a colour has no
// property type and gives the error.
std::expected<kel_geometry::PropertyType, kel_geometry::ErrorReport> property_type_of(
    const kel_geometry::AttributeValue& value) {
  if (std::holds_alternative<std::int64_t>(value)) return PropertyType::Int;
  if (std::holds_alternative<double>(value)) return PropertyType::Float64;
  if (std::holds_alternative<std::string>(value)) return PropertyType::String;
  if (std::holds_alternative<bool>(value)) return PropertyType::Bool;
  return std::unexpected(unsupported_property_type());
}

std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> parse_merged_shapefile_header(
    const std::filesystem::path& folder, const std::string& file_name,
    const GdalHeaderOptions& options) {
  return describe(folder, file_name, options);
}

std::expected<void, kel_geometry::ErrorReport> import_merged_shapefile(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open) {
  auto dataset = open_vector_dataset(folder / file_name);
  if (!dataset) return std::unexpected(std::move(dataset.error()));
  // Comes after the opening of the file, so a file that cannot be opened is reported ahead of a
  // missing model name.
  if (!options || !options->feature_name) {
    return std::unexpected(ErrorReport::message("No model name provided"));
  }
  auto layer = required_layer_with_features(*dataset, file_name, kMergedShapefileFormat);
  if (!layer) return std::unexpected(std::move(layer.error()));
  auto record = first_record(*layer, file_name, "Empty GDAL dataset");
  if (!record) return std::unexpected(std::move(record.error()));
  // Looks at the first record only, to refuse a wrong layer before a collection is opened;
  // single_point checks each record again during the loop.
  if (geometry_kind_of(record->get()) != GdalGeometryKind::PointSet) {
    return std::unexpected(
        ErrorReport::message("The MergeShapefileParser only supports pointsets"));
  }
  auto attributes = feature_attributes(record->get());
  if (!attributes) return std::unexpected(std::move(attributes.error()));
  auto properties = declared_properties(*attributes);
  if (!properties) return std::unexpected(std::move(properties.error()));
  // The properties hold what is needed from the first record, and the loop below reads it afresh,
  // so its handle is released here.
  record->reset();

  kel_geometry::GeometryDescription description;
  description.description_name = *options->feature_name;
  // The properties are handed over before the first point, because add_record later names them
  // only by their index.
  auto collection = open(description, *properties);
  if (!collection) return std::unexpected(std::move(collection.error()));
  // Created once, ahead of the loop: the points of all records go into this one set.
  auto created = (*collection)->create_pointset({});
  if (!created) return created;

  // A record that cannot be read whole ends the import: a cloud without its points would look
  // complete.
  OGR_L_ResetReading(*layer);
  for (;;) {
    auto next = next_whole_feature(*layer, file_name);
    if (!next) return std::unexpected(std::move(next.error()));
    // A null record without an error is the end of the layer and the only successful way out of
    // the loop.
    if (!*next) return {};
    auto added = add_record(next->get(), *properties, **collection);
    if (!added) return added;
  }
}

}  // namespace kel_parsers::gdal_based::merge_shapefile_parser
