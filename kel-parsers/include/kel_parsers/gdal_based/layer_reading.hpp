// Walking a vector layer: feature kinds, feature names, header listings and attribute lists.
#pragma once

#include <ogr_api.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kel_geometry/attributes.hpp"
#include "kel_geometry/error.hpp"
#include "kel_parsers/gdal_based/handles.hpp"
#include "kel_parsers/gdal_based/header_options.hpp"
#include "kel_parsers/lib/file_header.hpp"
#include "kel_parsers/lib/geometry_kind.hpp"

namespace kel_parsers::gdal_based {

// The kind of an OGR geometry type: points are PointSet; lines, polygons and their multi forms
// MultiLine; surfaces, TINs and triangles Tin; everything else Undefined.
GdalGeometryKind geometry_kind_of_type(OGRwkbGeometryType type);
// The kind of a feature's geometry; a feature without geometry is Undefined.
GdalGeometryKind geometry_kind_of(OGRFeatureH feature);

// The AttributeValue case a field of this OGR type yields: 1 Integer, 2 Float, 3 String for
// lists, texts and dates, 0 NotSet for what cannot be read.
std::uint8_t attribute_datatype_code(OGRFieldType type);
// The codes of a layer's fields, by field index.
std::vector<std::uint8_t> field_datatype_codes(OGRLayerH layer);

// With a name attribute: the names are equal ignoring case. Without: the lowercased field name
// begins with "name", or begins with "feature" and contains "name".
bool matches_feature_name(std::string_view field_name,
                          const std::optional<std::string>& name_attribute);

// Makes names from name fields unique within one walk: a second "A" becomes "A_1", a third "A_2".
class NameRegister {
 public:
  std::string unique_feature_name(std::string name);

 private:
  std::map<std::string, std::uint64_t, std::less<>> counts_;
};

// stem + "_shape_" + index: the name of a feature without a usable name field.
std::string default_feature_name(std::string_view stem, std::uint64_t index);

// The name a feature gets in a walk: its name field's text made unique, or the default name.
std::string feature_name(OGRFeatureH feature, const std::optional<std::string>& name_attribute,
                         std::string_view stem, std::uint64_t index, NameRegister& names);

// The spatial reference the headers of one layer carry. It is described (PROJ.4 text, EPSG
// code) when the first header needs it and then reused, so a layer without headers of the kind
// asked for neither pays for it nor fails on it.
class HeaderSrsSource {
 public:
  using Described = std::optional<HeaderSrs>;

  // The layer's own reference when an EPSG code can be identified for it, else `fallback` (may
  // be null: no reference). `fallback` is borrowed and must outlive the source. A layer whose
  // reference names what the library switches refuse (layer_reference_system, `file` being the
  // file's name) gives that refusal.
  static HeaderSrsSource of_layer(OGRLayerH layer, std::string_view file,
                                  OGRSpatialReferenceH fallback);
  // A description made earlier, e.g. for the same .prj text.
  static HeaderSrsSource known(Described described);

  [[nodiscard]] std::expected<Described, kel_geometry::ErrorReport> get();

 private:
  HeaderSrsSource() = default;
  SpatialRef identified_;
  OGRSpatialReferenceH srs_ = nullptr;
  std::optional<std::expected<Described, kel_geometry::ErrorReport>> described_;
};

// Where the headers of a listing go as they are made: gathered and returned, by default. A reader
// process hands each to its import as it is made instead, and returns none, so that no process
// holds a listing of millions of features twice over.
using HeaderStream = void (*)(FileHeader&& header);
void stream_headers_to(HeaderStream stream);

// One header per feature of the kind `options.kind`, in reading order, each with the reference
// of `srs`, gathered or streamed (stream_headers_to). A record GDAL cannot read whole fails the
// listing with the UnreadableFeature error naming `file` (the file's name), rather than leaving the
// feature out.
[[nodiscard]] std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> list_layer_headers(
    OGRLayerH layer, std::string_view file, const GdalHeaderOptions& options, std::string_view stem,
    HeaderSrsSource& srs);

// The same with the reference of `HeaderSrsSource::of_layer(layer, file, fallback)`.
[[nodiscard]] std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport>
list_features_in_layer(OGRLayerH layer, std::string_view file, const GdalHeaderOptions& options,
                       std::string_view stem, OGRSpatialReferenceH fallback);

// The first feature, of any kind, whose walk name equals `wanted`; none when there is none. A
// record up to it that GDAL cannot read whole is the UnreadableFeature error naming `file`.
[[nodiscard]] std::expected<Feature, kel_geometry::ErrorReport> read_features_of_layer(
    OGRLayerH layer, std::string_view file, std::string_view wanted, std::string_view stem,
    const std::optional<std::string>& name_attribute);

// Every readable field as an attribute, in field order; the first failing conversion fails all.
[[nodiscard]] std::expected<kel_geometry::AttributeList, kel_geometry::ErrorReport>
feature_attributes(OGRFeatureH feature);

// The final component of `path` without its last extension, lossily decoded; "" when the path
// has no final component.
std::string file_stem_lossy(const std::filesystem::path& path);

}  // namespace kel_parsers::gdal_based
