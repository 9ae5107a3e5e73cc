// Feature kinds and names, header listings and attribute lists of a layer.
#include "kel_parsers/gdal_based/layer_reading.hpp"

#include <fmt/format.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "kel_helper/tracing.hpp"
#include "kel_parsers/gdal_based/feature_kinds.hpp"
#include "kel_parsers/gdal_based/field_values.hpp"
#include "kel_parsers/gdal_based/reference_system_sources.hpp"
#include "kel_parsers/gdal_based/spatial_reference.hpp"
#include "kel_parsers/lib/rgb_hex_colour.hpp"
#include "kel_parsers/lib/utf8.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::gdal_based {

namespace {

// Unicode lowercase of a UTF-8 text, character by character, through the C.UTF-8 locale's case
// tables (plain ASCII lowering when that locale is missing).
std::string lowercase(std::string_view text) {
  // Opened on the first call and kept for the whole run, so later calls share one handle; a null
  // handle is kept too and selects the ASCII branch below.
  static const locale_t utf8_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  const std::string valid = utf8_lossy(text);
  std::string out;
  out.reserve(valid.size());
  for (std::string_view rest = valid; !rest.empty();) {
    // A lossy text is valid UTF-8, so every character decodes.
    const std::optional<Utf8Char> decoded = first_utf8_char(rest);
    if (!decoded) break;
    rest.remove_prefix(decoded->width);
    char32_t c = decoded->code;
    if (utf8_locale != locale_t{}) {
      // One character always maps to one character here, so lowering never changes the number of
      // characters, though the width in bytes may differ.
      c = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8_locale));
    } else if (c >= 'A' && c <= 'Z') {
      c += 'a' - 'A';
    }
    append_utf8(out, c);
  }
  return out;
}

// The first field whose name holds the feature's name.
std::optional<std::string> name_field_of(OGRFeatureH feature,
                                         const std::optional<std::string>& name_attribute) {
  for (FieldRead& field : readable_fields(feature)) {
    if (matches_feature_name(field.name, name_attribute)) return std::move(field.name);
  }
  return std::nullopt;
}

bool is_color_key(const kel_geometry::AttributeKey& key) {
  return key.kind() == kel_geometry::AttributeKey::Kind::Color;
}

// Takes the first Color entry out of the list (the last entry takes its place) and gives its
// colour, if it holds one.
std::optional<kel_geometry::Color> take_color_entry(std::vector<HeaderAttribute>& attributes) {
  auto found = std::find_if(attributes.begin(), attributes.end(),
                            [](const HeaderAttribute& entry) { return is_color_key(entry.key); });
  if (found == attributes.end()) return std::nullopt;
  std::optional<kel_geometry::Color> colour;
  // The entry leaves the list even when its value is something other than a colour; the caller
  // then gets nullopt.
  if (const auto* value = std::get_if<kel_geometry::Color>(&found->value)) colour = *value;
  *found = std::move(attributes.back());
  // When the entry is itself the last one, the line above moves it onto itself; that does no harm,
  // since the colour is already copied and the entry is dropped here.
  attributes.pop_back();
  return colour;
}

// What the colour attribute says of a feature's colour.
struct ColourChoice {
  // False when the attribute is unset, missing or holds no text: the candidate colour stands.
  bool decided = false;
  // Empty while `decided` is true means that the attribute holds a text of another form than
  // "#rrggbb": the feature then has no colour, and the candidate is not used.
  std::optional<kel_geometry::Color> colour;
};

std::expected<ColourChoice, kel_geometry::ErrorReport> colour_from_attribute(
    OGRFeatureH feature, const std::optional<std::string>& color_attribute) {
  if (!color_attribute) return ColourChoice{};
  std::optional<FieldRead> field;
  for (const FieldRead& candidate : readable_fields(feature)) {
    // The name must match exactly, letter case included, unlike the search for the name field,
    // which lowers both sides.
    if (candidate.name == *color_attribute) {
      field = read_field_by_name(feature, candidate.name);
      break;
    }
  }
  // Stays null when the field was not found, has no value or holds something other than text; each
  // of these leaves the decision to the candidate colour.
  const std::string* text =
      field && field->value ? std::get_if<std::string>(&*field->value) : nullptr;
  if (text == nullptr) return ColourChoice{};
  // "#ff8000" passes, while "#fff" and "red" are decided as no colour. A text of the right length
  // that the parser refuses goes further and ends the whole listing with an error.
  if (text->size() != 7 || text->front() != '#') return ColourChoice{true, std::nullopt};
  auto rgb = parse_rgb_hex_colour(std::string_view(*text).substr(1));
  if (!rgb) return std::unexpected(std::move(rgb.error()));
  return ColourChoice{true, kel_geometry::color_from_rgb((*rgb)[0], (*rgb)[1], (*rgb)[2])};
}

// The listing's end on a failure: the error is traced in the listing's span, then returned.
std::unexpected<kel_geometry::ErrorReport> failed_listing(kel_geometry::ErrorReport error) {
  kel_helper::tracing::event(kel_helper::tracing::Level::error, reader_trace_target, "error={}",
                             error.text());
  return std::unexpected(std::move(error));
}

// Converts the feature's fields in index order, then settles the reference system and the colour.
// An error in one of these steps gives up the header, and list_layer_headers ends the listing with
// it.
std::expected<FileHeader, kel_geometry::ErrorReport> feature_header(
    OGRFeatureH feature, const GdalHeaderOptions& options, std::string name,
    const std::vector<std::uint8_t>& datatype_codes, HeaderSrsSource& srs) {
  FileHeader header;
  header.name = std::move(name);
  header.geometry_kind = options.kind;
  const int field_count = OGR_F_GetFieldCount(feature);
  for (int i = 0; i < field_count; ++i) {
    std::optional<FieldRead> field = read_field(feature, i);
    // A skipped field still uses up its index, so `i` keeps pointing at the same field in
    // `datatype_codes`, which is built from the layer's definition.
    if (!field) continue;
    auto attribute = convert_gdal_field_value(std::move(field->name), std::move(field->value));
    if (!attribute) return std::unexpected(std::move(attribute.error()));
    const bool is_colour = std::holds_alternative<kel_geometry::Color>(attribute->second);
    // A converted colour gets 5 whatever its field type is; other values take the layer's code for
    // the same index, or 0 when the list is shorter, as it is for a layer without a definition.
    const std::uint8_t code =
        is_colour ? 5
                  : (static_cast<std::size_t>(i) < datatype_codes.size() ? datatype_codes[i] : 0);
    header.attributes.push_back(
        HeaderAttribute{std::move(attribute->first), std::move(attribute->second), code});
  }
  // Needs the complete list, so it runs after the loop. Only the first Color entry is taken;
  // further ones stay among the attributes.
  const std::optional<kel_geometry::Color> candidate = take_color_entry(header.attributes);
  auto described = srs.get();
  if (!described) return std::unexpected(std::move(described.error()));
  header.srs = std::move(*described);
  auto chosen = colour_from_attribute(feature, options.color_attribute);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  // With a candidate of red and a colour attribute holding "none", the choice is decided but
  // empty, so the header has no colour; with that attribute unset, red stands.
  header.color = chosen->decided ? chosen->colour : candidate;
  return header;
}
}  // namespace

// Without a name attribute the features are named by the built-in match on "name", and without a
// colour attribute the candidate colour stands.
GdalHeaderOptions new_gdal_header_options(GdalGeometryKind kind) {
  return GdalHeaderOptions{std::nullopt, std::nullopt, kind};
}

// Handles two ways of marking dimensions: the top bit for the older 2.5D types, and thousands
// added to the plain code for Z, M and ZM.
GdalGeometryKind geometry_kind_of_type(OGRwkbGeometryType type) {
  // Made unsigned so that the top bit can be tested and cleared without a sign getting in the way.
  const auto code = static_cast<std::uint32_t>(type);
  constexpr std::uint32_t flag_25d = 0x80000000u;
  const bool is_25d = (code & flag_25d) != 0;
  const std::uint32_t plain = code & ~flag_25d;
  // With the flag set only the plain codes 1 to 6 have a kind. 0x80000003 becomes 3 and gives
  // MultiLine; 0x80000010 becomes 16 and gives Undefined.
  if (is_25d) {
    switch (plain) {
      case 1:
      case 4:
        return GdalGeometryKind::PointSet;
      case 2:
      case 3:
      case 5:
      case 6:
        return GdalGeometryKind::MultiLine;
      default:
        return GdalGeometryKind::Undefined;
    }
  }
  // Splits the code into shape and dimension: 3006 gives base 6 and family 3, hence MultiLine,
  // while 2001 gives base 1 and family 2, hence PointSet.
  const std::uint32_t base = plain % 1000;
  const std::uint32_t family = plain / 1000;
  if (family > 3) return GdalGeometryKind::Undefined;
  switch (base) {
    case 1:
    case 4:
      // The Z forms 1001 and 1004 are not among the point codes.
      return family == 1 ? GdalGeometryKind::Undefined : GdalGeometryKind::PointSet;
    case 2:
    case 3:
    case 5:
    case 6:
      // The Z forms 1002, 1003, 1005 and 1006 are left out in the same way; the flagged 2.5D forms
      // of these shapes were accepted above.
      return family == 1 ? GdalGeometryKind::Undefined : GdalGeometryKind::MultiLine;
    case 12:
    case 14:
    case 15:
    case 16:
    case 17:
      // Here the Z forms do count: 16 and 1016 both give Tin.
      return family == 0 || family == 1 || family == 2 || family == 3 ? GdalGeometryKind::Tin
                                                                      : GdalGeometryKind::Undefined;
    default:
      return GdalGeometryKind::Undefined;
  }
}

GdalGeometryKind geometry_kind_of(OGRFeatureH feature) {
  OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
  // A feature may come without a geometry; it has no type to ask for and counts as Undefined.
  if (geometry == nullptr) return GdalGeometryKind::Undefined;
  return geometry_kind_of_type(OGR_G_GetGeometryType(geometry));
}

std::uint8_t attribute_datatype_code(OGRFieldType type) {
  switch (type) {
    case OFTInteger:
    case OFTInteger64:
      return 1;
    case OFTReal:
      return 2;
    case OFTIntegerList:
    case OFTRealList:
    case OFTString:
    case OFTStringList:
    case OFTWideString:
    case OFTWideStringList:
    case OFTDate:
    case OFTDateTime:
    case OFTInteger64List:
      return 3;
    // OFTTime and OFTBinary end up here, although OFTDate and OFTDateTime share code 3 with the
    // texts and lists.
    default:
      return 0;
  }
}

// Entry i belongs to field i of the layer's definition; feature_header looks codes up by that
// index, so no field may be left out here.
std::vector<std::uint8_t> field_datatype_codes(OGRLayerH layer) {
  OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
  std::vector<std::uint8_t> codes;
  if (definition == nullptr) return codes;
  const int count = OGR_FD_GetFieldCount(definition);
  // A negative count would turn into a huge size when cast, so it is raised to 0 first.
  codes.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    codes.push_back(attribute_datatype_code(OGR_Fld_GetType(OGR_FD_GetFieldDefn(definition, i))));
  }
  return codes;
}

// Letter case is ignored on both sides. With an attribute given the whole name must be equal;
// without one "NAME_EN" and "Feature_Name" match, while "surname" does not.
bool matches_feature_name(std::string_view field_name,
                          const std::optional<std::string>& name_attribute) {
  const std::string lowered = lowercase(field_name);
  if (name_attribute) return lowercase(*name_attribute) == lowered;
  return lowered.starts_with("name") ||
         (lowered.starts_with("feature") && lowered.find("name") != std::string::npos);
}

// The first use of a name comes back unchanged and repeats get a running number: three features
// called "well" become "well", "well_1" and "well_2". The result depends on the order of calls, so
// a layer has to be named in reading order with one register.
std::string NameRegister::unique_feature_name(std::string name) {
  auto [entry, inserted] = counts_.try_emplace(name, 0);
  if (inserted) return name;
  ++entry->second;
  return fmt::format("{}_{}", name, entry->second);
}

std::string default_feature_name(std::string_view stem, std::uint64_t index) {
  return fmt::format("{}_shape_{}", stem, index);
}

// Only a text value gives a name. When the first matching field is unset or holds a number, no
// later field is tried and the feature gets its default name, such as "roads_shape_4", which does
// not pass through the register.
std::string feature_name(OGRFeatureH feature, const std::optional<std::string>& name_attribute,
                         std::string_view stem, std::uint64_t index, NameRegister& names) {
  if (std::optional<std::string> name_field = name_field_of(feature, name_attribute)) {
    std::optional<FieldRead> field = read_field_by_name(feature, *name_field);
    if (field && field->value) {
      if (auto* text = std::get_if<std::string>(&*field->value)) {
        return names.unique_feature_name(std::move(*text));
      }
    }
  }
  return default_feature_name(stem, index);
}

// Never fails itself: an error in reading the reference system is stored and comes out of get(),
// so a listing that asks for no header does not meet it.
HeaderSrsSource HeaderSrsSource::of_layer(OGRLayerH layer, std::string_view file,
                                          OGRSpatialReferenceH fallback) {
  HeaderSrsSource source;
  auto srs = layer_reference_system(layer, file);
  if (!srs) {
    source.described_.emplace(std::unexpected(std::move(srs.error())));
    return source;
  }
  source.identified_ = identified_copy(*srs);
  // Points either at the copy this object owns or at the caller's fallback, which must therefore
  // stay alive until get() has described it.
  source.srs_ = source.identified_ ? source.identified_.get() : fallback;
  return source;
}

// The result is set from the start, so get() hands it out without describing a reference system.
HeaderSrsSource HeaderSrsSource::known(Described described) {
  HeaderSrsSource source;
  source.described_.emplace(std::move(described));
  return source;
}

// Describes the reference system on the first call and keeps the result, error included; later
// calls return a copy, so a layer with many features pays for the description once.
std::expected<HeaderSrsSource::Described, kel_geometry::ErrorReport> HeaderSrsSource::get() {
  if (!described_) {
    // Having neither a layer system nor a fallback is no error: the description is just empty.
    if (srs_ == nullptr) {
      described_.emplace(Described{});
    } else {
      auto description = describe_spatial_ref(srs_);
      if (description) {
        described_.emplace(Described{std::move(*description)});
      } else {
        described_.emplace(std::unexpected(std::move(description.error())));
      }
    }
  }
  return *described_;
}

namespace {
// Shared by the whole process; null means that listings collect their headers.
std::atomic<HeaderStream> header_stream{nullptr};
}  // namespace

// Applies to listings that start after the call, since a listing loads the pointer once; passing
// null goes back to collecting.
void stream_headers_to(HeaderStream stream) {
  header_stream.store(stream);
}

std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> list_features_in_layer(
    OGRLayerH layer, std::string_view file, const GdalHeaderOptions& options, std::string_view stem,
    OGRSpatialReferenceH fallback) {
  HeaderSrsSource srs = HeaderSrsSource::of_layer(layer, file, fallback);
  return list_layer_headers(layer, file, options, stem, srs);
}

std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> list_layer_headers(
    OGRLayerH layer, std::string_view file, const GdalHeaderOptions& options, std::string_view stem,
    HeaderSrsSource& srs) {
  kel_helper::tracing::Span span("list_features_in_layer");
  const std::vector<std::uint8_t> datatype_codes = field_datatype_codes(layer);

  // Loaded once, so a change during the run cannot split one listing between the stream and the
  // vector.
  const HeaderStream stream = header_stream.load();
  std::vector<FileHeader> headers;
  NameRegister names;
  // Choosing the layer may already have read from it; without the reset those records would be
  // missing.
  OGR_L_ResetReading(layer);
  // The index also counts records that are skipped below, so a default name tells the record's
  // place in the layer.
  for (std::uint64_t index = 0;; ++index) {
    // A record GDAL cannot read whole would drop out of the listing as a feature of no kind.
    auto read = next_whole_feature(layer, file);
    if (!read) return failed_listing(std::move(read.error()));
    if (!*read) break;
    const Feature feature = std::move(*read);
    const GdalGeometryKind kind = imported_kind_of(feature.get());
    kel_helper::tracing::event(kel_helper::tracing::Level::debug, reader_trace_target,
                               "Layer {}: {}", index, name_of(kind));
    // A feature of another kind is normally passed over, but one that kindless_feature_refusal
    // objects to ends the listing.
    if (kind != options.kind) {
      if (auto refused = kindless_feature_refusal(feature.get(), file)) {
        return failed_listing(std::move(*refused));
      }
      continue;
    }
    std::string name = feature_name(feature.get(), options.name_attribute, stem, index, names);
    auto header = feature_header(feature.get(), options, std::move(name), datatype_codes, srs);
    if (!header) return failed_listing(std::move(header.error()));
    // With a stream set the returned vector stays empty, and headers handed over before a later
    // error are not taken back.
    if (stream != nullptr) {
      stream(std::move(*header));
    } else {
      headers.push_back(std::move(*header));
    }
  }
  return headers;
}

// Finds a feature by giving names in reading order until one equals `wanted`. Records before it
// must be named too, because the register's numbers depend on them: "well_1" is only reached after
// "well" was seen.
std::expected<Feature, kel_geometry::ErrorReport> read_features_of_layer(
    OGRLayerH layer, std::string_view file, std::string_view wanted, std::string_view stem,
    const std::optional<std::string>& name_attribute) {
  OGR_L_ResetReading(layer);
  NameRegister names;
  for (std::uint64_t index = 0;; ++index) {
    // A record that cannot be read has no name to compare: it may well be the wanted one.
    auto feature = next_whole_feature(layer, file);
    // Passes on either the error or, at the end of the layer, a null feature, which tells the
    // caller that no name matched.
    if (!feature || !*feature) return feature;
    if (feature_name(feature->get(), name_attribute, stem, index, names) == wanted) return feature;
  }
}

// Keeps the order of the readable fields, and the first value that cannot be converted fails the
// whole list.
std::expected<kel_geometry::AttributeList, kel_geometry::ErrorReport> feature_attributes(
    OGRFeatureH feature) {
  kel_geometry::AttributeList attributes;
  for (FieldRead& field : readable_fields(feature)) {
    auto attribute = convert_gdal_field_value(std::move(field.name), std::move(field.value));
    if (!attribute) return std::unexpected(std::move(attribute.error()));
    attributes.push_back(std::move(*attribute));
  }
  return attributes;
}

std::string file_stem_lossy(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return "";
  const std::size_t dot = name.rfind('.');
  // Only the last ending is cut: "a.b.shp" gives "a.b". A name whose only dot comes first, such as
  // ".shp", stays whole.
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  return utf8_lossy(stem);
}

}  // namespace kel_parsers::gdal_based
