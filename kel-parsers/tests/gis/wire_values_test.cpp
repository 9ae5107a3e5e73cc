// The values a GIS reader and its import exchange survive the trip through their messages, and
// what no reader sends is refused rather than taken.
#include "wire/wire_values.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "kel_parsers/gdal_based/gdal_error.hpp"
#include "kel_parsers/gdal_based/memory_limit.hpp"
#include "kel_parsers/gdal_based/unbounded_query.hpp"
#include "kel_parsers/lib/found_file.hpp"
#include "kel_parsers/lib/parser_error.hpp"
#include "wire/header_batch.hpp"

namespace kel_parsers::gis_reader {
namespace {

using kel_geometry::AttributeKey;
using kel_geometry::ErrorReport;

// The value makes the whole trip: to_wire fills a message, the message becomes bytes, a second
// message is parsed from those bytes and from_wire rebuilds the value. Parsing into a fresh
// message keeps anything left in the first one from hiding a lost field. Wire cannot be deduced
// from the argument, so callers name both types. A failed decoding is recorded and gives a default
// Value, so Value must be default constructible.
template <typename Value, typename Wire>
Value through_wire(const Value& value) {
  Wire encoded;
  to_wire(value, encoded);
  std::string bytes;
  EXPECT_TRUE(encoded.SerializeToString(&bytes));
  Wire decoded_message;
  EXPECT_TRUE(decoded_message.ParseFromString(bytes));
  auto decoded = from_wire(decoded_message);
  EXPECT_TRUE(decoded.has_value()) << (decoded ? "" : decoded.error().what);
  return decoded ? *decoded : Value{};
}

// The values span text, integer, real, flag, colour and not-set, under several sorts of key. Some
// are there to be awkward: text holding the bytes ff and fe, a negative integer, a custom key with
// an empty name and a key that carries a number of its own. Tests call this again to get the
// expected list, so it must return the same list each time.
kel_geometry::AttributeList every_attribute_kind() {
  return {
      {AttributeKey::oname(), std::string("well \xff\xfe not UTF-8")},
      {AttributeKey::id(), std::int64_t{-7}},
      {AttributeKey::custom("depth"), 12.5},
      {AttributeKey::custom(""), true},
      {AttributeKey::color(), kel_geometry::Color{1.0f, 0.5f, 0.25f, 0.0f}},
      {AttributeKey::subfeature_kind(), kel_geometry::AttributeNotSet{}},
      {AttributeKey::segy(kel_geometry::SegyAttribute::extra_text_header(3)), std::int64_t{1}},
  };
}

TEST(GisWireValues, OptionsComeBackAsTheyWent) {
  const gdal_based::GdalHeaderOptions listing{"Name", "Colour", GeometryKind::PointSet};
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ((through_wire<gdal_based::GdalHeaderOptions, wire::HeaderOptions>(listing)), listing);

  // Starting from the defaults, the test gives many fields a value of their own. A field that the
  // conversion forgets would come back as its default and break the equality, so a new field is
  // covered only once it gets a non-default value here.
  ReaderImportOptions options = default_reader_options();
  options.feature_name = "P1";
  options.name_attribute = "NAME";
  options.position_line_kind = "Track";
  options.declared_properties = {{"lanes", PropertyType::Int64}};
  options.line_files = {{"Horizon", "/data/H_P1.shp"}};
  options.feature_idx = 4;
  options.profile_exaggeration_factor = 0.5;
  options.shift = std::array<double, 3>{1, 2, 3};
  options.geometry_kind = GeometryKind::MultiLine;
  options.gate_kind = gate_kinds::CutoffWithMargin{0.2};
  EXPECT_EQ((through_wire<ReaderImportOptions, wire::ImportOptions>(options)), options);
  // The untouched defaults travel too, so an option left unset has to come back unset and not as
  // some zero or empty value.
  EXPECT_EQ((through_wire<ReaderImportOptions, wire::ImportOptions>(default_reader_options())),
            default_reader_options());
}

TEST(GisWireValues, ABatchOfHeadersComesBackAsItWentEachReferenceSystemSentOnce) {
  std::vector<FileHeader> written(6);
  for (std::size_t index = 0; index < written.size(); ++index) {
    written[index].name = "F" + std::to_string(index);
  }
  for (const auto& [key, value] : every_attribute_kind()) {
    // The third member is the index of the alternative that the value holds, taken from the
    // variant itself so that the two agree.
    written[0].attributes.push_back({key, value, static_cast<std::uint8_t>(value.index())});
  }
  written[0].properties = {{"porosity", PropertyType::Float64, true}};
  written[0].color = kel_geometry::Color{1, 0, 1, 0};
  // The thirteen bytes not listed are zero, so the id also has zero bytes that must survive.
  written[0].uuid = std::array<std::uint8_t, 16>{1, 2, 3};
  written[0].object_start = 12;
  written[0].object_end = 99;
  written[0].geometry_kind = GeometryKind::MultiLine;
  written[0].z_axis_type = ZAxisType::Temporal;
  // Headers 0, 1 and 4 share this system, while header 2 sets none. Headers 3 and 5 have the same
  // text but the numbers 4326 and 0, so a batch that told systems apart by text alone would give
  // header 5 the wrong number.
  written[0].srs = HeaderSrs{"+proj=utm +zone=32", 25832};
  written[1].srs = written[0].srs;
  written[3].srs = HeaderSrs{"+proj=longlat", 4326};
  written[4].srs = written[0].srs;
  written[5].srs = HeaderSrs{"+proj=longlat", 0};
  HeaderBatch batch;
  for (const FileHeader& header : written) batch.add(header);
  const std::string bytes = batch.bytes();
  std::uint32_t systems = 0;
  // The batch opens with a 32-bit count of its reference systems. It is copied out because the
  // bytes of a string need not be aligned for a wider integer.
  std::memcpy(&systems, bytes.data(), sizeof systems);
  EXPECT_EQ(systems, 4U);
  std::vector<FileHeader> read;
  ASSERT_TRUE(append_headers(bytes, read));
  EXPECT_EQ(read, written);
  // A cleared batch must report itself empty, or headers already sent would go out again with the
  // next ones.
  batch.clear();
  EXPECT_TRUE(batch.empty());
}

TEST(GisWireValues, ABatchOfHeadersThatNoReaderSendsIsRefused) {
  FileHeader header;
  header.name = "F";
  header.attributes.push_back({AttributeKey::custom("name"), std::string("W1"), 3});
  header.srs = HeaderSrs{"+proj=longlat", 4326};
  HeaderBatch batch;
  batch.add(header);
  const std::string sound = batch.bytes();
  // Success becomes the word "read" and failure the error's text, so both can be compared as
  // strings. Each call reads into a new vector, so headers from an earlier try cannot affect the
  // next.
  const auto refusal = [](std::string bytes) {
    std::vector<FileHeader> read;
    const auto appended = append_headers(bytes, read);
    return appended ? std::string("read") : appended.error().what;
  };
  // This is the control: the refusals below mean something only if the undamaged batch is
  // accepted. Each later case damages its own copy of it, so the faults do not add up.
  ASSERT_EQ(refusal(sound), "read");
  // Cut short anywhere, or followed by more, the batch is refused.
  for (std::size_t size = 0; size < sound.size(); ++size) {
    EXPECT_NE(refusal(sound.substr(0, size)), "read") << size;
  }
  EXPECT_EQ(refusal(sound + "x"), "bytes after the last header");
  // Counts claiming more than the bytes hold are refused before anything is made for them.
  std::string many_headers = sound;
  // The system count takes four bytes, and the one system takes eight more plus its text. With the
  // 13 characters of "+proj=longlat" the header count starts at offset 25. Any change to the batch
  // layout has to be followed in these sums.
  const std::size_t header_count_at = 4 + 4 + 4 + header.srs->proj4.size();
  // In little-endian order this is the count's highest byte, so 1 becomes 0x7f000001, over two
  // billion headers.
  many_headers[header_count_at + 3] = '\x7f';
  EXPECT_EQ(refusal(many_headers), "headers past the batch");
  std::string other_system = sound;
  // From offset 25 this steps over the header count, sixteen bytes, a four-byte field, the
  // one-byte name and two more bytes, to offset 52. There the header says which system it uses,
  // and the batch holds just one.
  other_system[header_count_at + 4 + 16 + 4 + 1 + 2] = '\x02';
  EXPECT_EQ(refusal(other_system), "reference system 2 of 1");
  std::string kind = sound;
  // Two bytes earlier, at offset 50, lies the header's kind, and 7 stands for none.
  kind[header_count_at + 4 + 16 + 4 + 1] = '\x07';
  EXPECT_EQ(refusal(kind), "a header cut short or of a kind that is none");
}

TEST(GisWireValues, ACollectionOpeningKeepsItsDescriptionAndProperties) {
  kel_geometry::GeometryDescription description;
  description.description_name = "wells";
  description.description_origin = {1, 2, 3};
  description.description_attributes = every_attribute_kind();
  description.description_z_axis_type = kel_geometry::ZAxisType::Temporal;
  const std::vector<kel_geometry::GeometryProperty> properties = {
      kel_geometry::new_geometry_property("lanes", kel_geometry::PropertyType::Int),
      kel_geometry::new_geometry_property("name", kel_geometry::PropertyType::String)};
  wire::CollectionOpening opening;
  // Description and properties go into one message and come back as the two members of one decoded
  // value. The description is compared field by field, so a field added to it needs its own line
  // below.
  to_wire(description, properties, opening);
  auto decoded = from_wire(opening);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->description.description_name, "wells");
  EXPECT_EQ(decoded->description.description_origin, (kel_geometry::Point{1, 2, 3}));
  EXPECT_EQ(decoded->description.description_attributes, every_attribute_kind());
  EXPECT_EQ(decoded->description.description_z_axis_type, kel_geometry::ZAxisType::Temporal);
  EXPECT_EQ(decoded->properties, properties);
}

TEST(GisWireValues, TheGdalReadersErrorsKeepTheirTypeAndWhatTheyWrap) {
  namespace cases = gdal_based::gdal_errors;
  // Reports with and without their optional parts stand side by side: a feature with and without
  // its number, a memory limit with and without its size. Plain messages and wrapped errors
  // follow, so chains of one, two and three layers are covered.
  const std::vector<ErrorReport> reports = {
      ErrorReport(gdal_based::GdalError{cases::NullPointer{"GDALOpenEx", "not recognized"}}),
      ErrorReport(gdal_based::GdalError{cases::OgrError{5, "OSRExportToProj4"}}),
      ErrorReport(gdal_based::GdalError{cases::UnreadableFeature{"a.shp", 3, "short"}}),
      ErrorReport(gdal_based::GdalError{cases::UnreadableFeature{"a.shp", std::nullopt, "x"}}),
      ErrorReport(gdal_based::GdalError{cases::IncompleteFile{"a.gpkg", "page 3"}}),
      ErrorReport(gdal_based::GdalError{cases::SeveralLayers{"s.kml", {"a", "b"}, "shapefile"}}),
      ErrorReport(ParserError{parser_errors::InvalidGeometry{"Multi Polygon", "rings"}}),
      ErrorReport(ParserError{parser_errors::IncompleteFile{}}),
      ErrorReport(gdal_based::UnboundedQuery{"v.gpkg", "v", true, false, true}),
      gdal_based::memory_limit_error("m.gpkg", 512),
      gdal_based::memory_limit_error("m.gpkg"),
      ErrorReport::message("Empty geopackage layer."),
      ErrorReport::message("inner").wrap_with_message("outer").wrap_with_message("outermost"),
      ErrorReport(ParserError{parser_errors::InvalidFile{"x"}}).wrap_with_message("around"),
  };
  for (const ErrorReport& report : reports) {
    wire::RelayedError relayed;
    to_wire(report, relayed);
    // The callback looks up refusals of the import by number. None of these reports is one, so a
    // lookup that finds nothing must not matter.
    auto decoded = from_wire(relayed, [](std::uint64_t) { return std::nullopt; });
    ASSERT_TRUE(decoded) << report.text();
    EXPECT_EQ(decoded->chain(), report.chain());
    EXPECT_EQ(decoded->error_debug_text(), report.error_debug_text());
    EXPECT_EQ(decoded->place(), report.place());
    // Wrapping puts new layers outside, so the typed error is the last cause in the chain. Both
    // chains are followed to their end; for a report that wraps nothing that is the report itself.
    const ErrorReport* innermost = &*decoded;
    const ErrorReport* original = &report;
    while (innermost->cause() != nullptr) innermost = innermost->cause();
    while (original->cause() != nullptr) original = original->cause();
    // The original decides which type to look for. A plain message matches none of these branches
    // and is checked by its texts alone. The null check has to be an ASSERT because the next line
    // dereferences the pointer.
    if (const auto* gdal = original->error_as<gdal_based::GdalError>()) {
      ASSERT_NE(innermost->error_as<gdal_based::GdalError>(), nullptr) << report.text();
      EXPECT_EQ(*innermost->error_as<gdal_based::GdalError>(), *gdal);
    }
    if (const auto* parser = original->error_as<ParserError>()) {
      ASSERT_NE(innermost->error_as<ParserError>(), nullptr) << report.text();
      EXPECT_EQ(*innermost->error_as<ParserError>(), *parser);
    }
    if (const auto* memory = original->error_as<gdal_based::MemoryLimit>()) {
      ASSERT_NE(innermost->error_as<gdal_based::MemoryLimit>(), nullptr);
      EXPECT_EQ(*innermost->error_as<gdal_based::MemoryLimit>(), *memory);
    }
    if (const auto* unbounded = original->error_as<gdal_based::UnboundedQuery>()) {
      ASSERT_NE(innermost->error_as<gdal_based::UnboundedQuery>(), nullptr);
      EXPECT_EQ(*innermost->error_as<gdal_based::UnboundedQuery>(), *unbounded);
    }
  }
}

TEST(GisWireValues, AnImportsRefusalComesBackAsTheImportsOwnReport) {
  const ErrorReport refused(LinkOutOfFolder{"P1.shp"});
  wire::RelayedError sent;
  to_wire(refused, sent);
  // The reader carries it as the number it came with, wrapped or not.
  const ErrorReport carried = import_refusal_report(2, sent).wrap_with_message("Reading P1 failed");
  wire::RelayedError relayed;
  to_wire(carried, relayed);
  // This stands in for the import's own store of refusals, which knows number 2 and nothing else.
  // The decoder takes the report from here, which is how the cause can have its original type
  // LinkOutOfFolder again beneath the reader's message.
  const auto refusals = [&](std::uint64_t number) -> std::optional<ErrorReport> {
    if (number == 2) return refused;
    return std::nullopt;
  };
  auto decoded = from_wire(relayed, refusals);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->text(), "Reading P1 failed");
  ASSERT_NE(decoded->cause(), nullptr);
  EXPECT_NE(decoded->cause()->error_as<LinkOutOfFolder>(), nullptr);

  // A number the import never sent is a lie.
  wire::RelayedError unknown;
  to_wire(import_refusal_report(3, sent), unknown);
  EXPECT_FALSE(from_wire(unknown, refusals));
}

TEST(GisWireValues, WhatNoReaderSendsIsRefused) {
  // The message's type picks the from_wire overload. An accepted message gives an empty string,
  // which matches none of the expected texts, so wrongly accepting one fails the comparison.
  const auto refusal_of = [](auto message) {
    return from_wire(message).has_value() ? std::string() : from_wire(message).error().what;
  };
  wire::Attributes no_value;
  no_value.add_attributes();
  EXPECT_EQ(refusal_of(no_value), "an attribute without a value");
  wire::ImportOptions kind;
  kind.set_geometry_kind(7);
  // The gate kind is filled in so that the geometry kind is what gets refused.
  kind.mutable_gate_kind()->set_absolute_scale(true);
  EXPECT_EQ(refusal_of(kind), "geometry kind 7 is none");
  wire::ImportOptions id = kind;
  // The copy still holds kind 7, which would be refused first, so it gets a valid kind before the
  // five-byte id is tried.
  id.set_geometry_kind(1);
  id.set_sub_feature_id("short");
  EXPECT_EQ(refusal_of(id), "an object id not of 16 bytes");
  wire::Attributes key;
  key.add_attributes()->mutable_key()->set_kind(8);
  // Index 0 is the attribute added on the line above. Its value is set because an attribute
  // without one is refused for that reason, as the first case shows.
  key.mutable_attributes(0)->mutable_value()->set_flag(true);
  EXPECT_EQ(refusal_of(key), "attribute key 8 is none");
  wire::CollectionOpening list_property;
  list_property.add_properties()->set_property_type(5);
  EXPECT_EQ(refusal_of(list_property), "property type 5 is none");
  wire::PropertyValue no_property_value;
  EXPECT_EQ(refusal_of(no_property_value), "a property value without a value");

  // A typed error is the innermost of its chain, so a message that holds both a typed error and a
  // cause must be refused.
  wire::RelayedError typed_around_typed;
  typed_around_typed.mutable_gdal()->set_case_number(3);
  typed_around_typed.mutable_cause()->set_text("inner");
  EXPECT_FALSE(from_wire(typed_around_typed, [](std::uint64_t) { return std::nullopt; }));
  // Here the case number comes without the fields that belong to it.
  wire::RelayedError case_fields;
  case_fields.mutable_gdal()->set_case_number(0);
  EXPECT_FALSE(from_wire(case_fields, [](std::uint64_t) { return std::nullopt; }));
  wire::RelayedError deep;
  wire::RelayedError* layer = &deep;
  // Each call creates the next nested cause, 200 in all. The message is handed over without being
  // serialized, so the protobuf parser's own recursion limit plays no part and the refusal comes
  // from from_wire.
  for (int depth = 0; depth < 200; ++depth) layer = layer->mutable_cause();
  EXPECT_FALSE(from_wire(deep, [](std::uint64_t) { return std::nullopt; }));
}

}  // namespace
}  // namespace kel_parsers::gis_reader
