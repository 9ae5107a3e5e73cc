// The packaging parts: content-type lists, relationship parts and the HDF5 proxy object.
#include <gtest/gtest.h>

#include "kel_parsers/resqml/deserialize.hpp"
#include "test_parts.hpp"

namespace kel_parsers::resqml {
namespace {

using namespace test;

// Feeds small XML texts to the three deserializers for packaging parts and checks the records or
// the error they give. String helpers build single entries, and types() and rels() wrap them in
// the root element of their part, so a case spells out only what it is about. Failure tables put
// one faulty entry into such a part and expect the message of that entry as the outcome of the
// whole. The proxy object at the end is built with the shared object and citation helpers instead.
constexpr std::string_view kRelsDefault =
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>";
constexpr std::string_view kXmlDefault =
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";

// The part name is given without its leading slash, which is added here: "a.xml" reads back as
// "/a.xml". Both arguments go into the attributes unescaped, so they must not hold quotes,
// ampersands or angle brackets.
std::string override_entry(std::string_view part, std::string_view type) {
  return "<Override PartName=\"/" + std::string(part) +
         "\" ContentType=\"application/x-resqml+xml;version=2.0;type=" + std::string(type) + "\"/>";
}

// The entries are inserted as raw XML. An empty string gives a Types element without children,
// which is a valid list.
std::string types(std::string_view entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">" +
         std::string(entries) + "</Types>";
}

// Defaults and overrides land in separate lists, so an index counts only entries of the same kind:
// overrides[0] is the second entry of this document.
TEST(ContentTypes, DefaultsAndOverridesReadInDocumentOrder) {
  const auto read = deserialize_content_types(
      types(std::string(kRelsDefault) + override_entry("a.xml", "obj_LocalDepth3dCrs") +
            override_entry("b.xml", "obj_IjkGridRepresentation") +
            "<Override PartName=\"/docProps/core.xml\" "
            "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"));
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->defaults.size(), 1u);
  EXPECT_EQ(read->defaults[0].extension, "rels");
  ASSERT_EQ(read->overrides.size(), 3u);
  EXPECT_EQ(read->overrides[0].part_name, "/a.xml");
  EXPECT_EQ(read->overrides[0].content_type.object_type, "obj_LocalDepth3dCrs");
  EXPECT_EQ(read->overrides[0].content_type.resqml_major_version, 2);
  EXPECT_EQ(read->overrides[1].content_type.object_type, "obj_IjkGridRepresentation");
  EXPECT_EQ(read->overrides[2].content_type.mime,
            "application/vnd.openxmlformats-package.core-properties+xml");
  // Parameters are read for RESQML types only, so the object type here is absent, which is not the
  // same as an empty one.
  EXPECT_EQ(read->overrides[2].content_type.object_type, std::nullopt);
}

// The two kinds may alternate. A default stands between the overrides, yet b.xml still follows
// a.xml directly in its list.
TEST(ContentTypes, EntriesMayStandInAnyNumberAndOrder) {
  const auto read =
      deserialize_content_types(types(override_entry("a.xml", "obj_X") + std::string(kRelsDefault) +
                                      override_entry("b.xml", "obj_Y") + std::string(kXmlDefault)));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->defaults.size(), 2u);
  EXPECT_EQ(read->overrides.size(), 2u);
  EXPECT_EQ(read->overrides[1].part_name, "/b.xml");

  // A list without entries is a success with two empty lists, not an error.
  const auto empty = deserialize_content_types(types(""));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->defaults.empty());
  EXPECT_TRUE(empty->overrides.empty());
}

TEST(ContentTypes, EntryFailuresFailTheWholePart) {
  // Attributes are required one by one, and the message names the missing one with an @ in front.
  // In an override the content type is parsed as well, and the parser's own message comes through
  // unchanged, as for the minor version 300.
  const std::pair<std::string, std::string> cases[] = {
      {"<Override ContentType=\"text/plain\"/>", "missing field `@PartName`"},
      {"<Override PartName=\"/a\"/>", "missing field `@ContentType`"},
      {"<Default ContentType=\"text/plain\"/>", "missing field `@Extension`"},
      {"<Default Extension=\"x\"/>", "missing field `@ContentType`"},
      {"<Override PartName=\"/a\" ContentType=\"application/x-resqml+xml;version=2;type=obj_X\"/>",
       "Unknown mime format"},
      {"<Override PartName=\"/a\" "
       "ContentType=\"application/x-resqml+xml;version=2.300;type=obj_X\"/>",
       "number too large to fit in target type"},
  };
  for (const auto& [entry, message] : cases) {
    // A sound default stands before each faulty entry, so a reader that returned what it had read
    // so far, or skipped the bad entry, would fail here.
    EXPECT_EQ(outcome(deserialize_content_types(types(std::string(kRelsDefault) + entry))), message)
        << entry;
  }
}

// A default keeps its content type as plain text, so a malformed RESQML type, an error in an
// override, comes back unchanged.
TEST(ContentTypes, ADefaultContentTypeIsNeverParsed) {
  const auto read = deserialize_content_types(
      types("<Default Extension=\"h5\" ContentType=\"application/x-resqml+xml;nonsense\"/>"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->defaults[0].content_type, "application/x-resqml+xml;nonsense");
}

// The prefix p is declared nowhere in this document, so the match can't rest on resolving a
// namespace; the part before the colon is simply ignored.
TEST(ContentTypes, PrefixedAttributesAreMatchedByLocalName) {
  const auto read = deserialize_content_types(types(
      "<Override p:PartName=\"/a\" ContentType=\"application/x-resqml+xml;version=2.0;type=o\"/>"));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->overrides[0].part_name, "/a");
}

std::string rels(std::string_view entries) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         std::string(entries) + "</Relationships>";
}

// Type and target are the same for every entry, so tests tell entries apart by their identifiers.
// The extra text is placed inside the tag as raw attributes.
std::string relationship(std::string_view id, std::string_view extra = "") {
  return "<Relationship Id=\"" + std::string(id) +
         "\" Type=\"http://schemas.energistics.org/package/2012/relationships/destinationObject\" "
         "Target=\"obj_X.xml\" " +
         std::string(extra) + "/>";
}

// An identifier comes in three forms: a UUID after an underscore, the fixed word Hdf5File, and a
// bare UUID. The second entry also shows that a TargetMode attribute does not disturb reading.
TEST(Relationships, EntriesReadWithTheirIdentifiers) {
  const auto read = deserialize_relationships(
      rels(relationship("_" + std::string(kUuid1)) +
           relationship("Hdf5File", "TargetMode=\"External\"") + relationship(kUuid2)));
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->relationships.size(), 3u);
  // Only the UUID is compared here, without its underscore; the two comparisons further down also
  // fix which form was recognized.
  EXPECT_EQ(read->relationships[0].id.uuid(), parse_uuid(kUuid1).value());
  EXPECT_EQ(read->relationships[0].target, "obj_X.xml");
  EXPECT_EQ(read->relationships[0].type,
            "http://schemas.energistics.org/package/2012/relationships/destinationObject");
  EXPECT_EQ(read->relationships[1].id, RelationshipId{RelationshipId::Hdf5File{}});
  EXPECT_EQ(read->relationships[2].id,
            RelationshipId{RelationshipId::PlainUuid{parse_uuid(kUuid2).value()}});
}

// An empty part succeeds with an empty list, as an empty content-type list does.
TEST(Relationships, APartWithoutRelationshipsIsValid) {
  const auto read = deserialize_relationships(rels(""));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_TRUE(read->relationships.empty());
}

TEST(Relationships, EntryFailures) {
  // The first three cases each leave out one attribute. The last has an Id that is present but
  // empty: it is taken for a UUID and fails on its length, 0 where 32 is expected.
  const std::pair<std::string, std::string> cases[] = {
      {"<Relationship Type=\"t\" Target=\"x\"/>", "missing field `@Id`"},
      {"<Relationship Id=\"Hdf5File\" Type=\"t\"/>", "missing field `@Target`"},
      {"<Relationship Id=\"Hdf5File\" Target=\"x\"/>", "missing field `@Type`"},
      {"<Relationship Id=\"\" Type=\"t\" Target=\"x\"/>",
       "invalid length: expected length 32 for simple format, found 0"},
  };
  for (const auto& [entry, message] : cases) {
    EXPECT_EQ(outcome(deserialize_relationships(rels(entry))), message) << entry;
  }
}

// The MimeType element has no counterpart among the checks; it is there to show that an element
// the record does not need is no error.
TEST(EpcExternalPartReference, ReadsCitationAndUuidAndSkipsTheMimeType) {
  const auto read = deserialize_epc_external_part_reference(
      object("eml:EpcExternalPartReference",
             citation("Hdf Proxy") + "<eml:MimeType>application/x-hdf5</eml:MimeType>"));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->citation.title, "Hdf Proxy");
  // The test passes no UUID itself, so the expected one is what the object helper writes into the
  // element.
  EXPECT_EQ(read->uuid.to_string(), kUuid1);
}

}  // namespace
}  // namespace kel_parsers::resqml
