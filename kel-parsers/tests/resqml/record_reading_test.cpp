// The rules by which every record is read: names, text handling, missing, repeated and
// unlisted members, lists and structural failures.
#include <gtest/gtest.h>

#include "kel_parsers/resqml/deserialize.hpp"
#include "test_parts.hpp"

namespace kel_parsers::resqml {
namespace {

using namespace test;

// Everything but the two arguments is valid, so an error in the result stems from the citation
// members or root attributes under test.
std::string proxy(std::string_view citation_members, std::string_view root_attributes = "") {
  return "<EpcExternalPartReference uuid=\"" + std::string(kUuid1) + "\" " +
         std::string(root_attributes) + "><Citation>" + std::string(citation_members) +
         "</Citation></EpcExternalPartReference>";
}

// The citation members that title_of puts after the title, so that the title element is the only
// thing that varies between its calls.
constexpr std::string_view kRest =
    "<Originator>o</Originator><Creation>c</Creation><Format>f</Format>";

// Failures carry the prefix "error: ", which keeps them apart from a title that was read as empty
// text.
std::string title_of(std::string_view title_element) {
  const auto read = deserialize_epc_external_part_reference(
      proxy(std::string(title_element) + std::string(kRest)));
  return read ? read->citation.title : "error: " + read.error().message;
}

TEST(RecordReading, ElementTextIsTrimmedAndEmptyElementsGiveEmptyText) {
  EXPECT_EQ(title_of("<Title>\n   a title \t\r\n</Title>"), "a title");
  EXPECT_EQ(title_of("<Title/>"), "");
  EXPECT_EQ(title_of("<Title></Title>"), "");
  EXPECT_EQ(title_of("<Title>   </Title>"), "");
}

TEST(RecordReading, NamesMatchByLocalNameWhateverThePrefix) {
  EXPECT_EQ(title_of("<eml:Title xmlns:eml=\"urn:x\">a</eml:Title>"), "a");
  // The prefix resqml2 is declared nowhere in this document. It is cut off without being resolved
  // to a namespace, so that is no error.
  EXPECT_EQ(title_of("<resqml2:Title>a</resqml2:Title>"), "a");
  EXPECT_EQ(title_of("<TITLE>a</TITLE>"), "error: missing field `Title`");
  EXPECT_EQ(title_of("<Title >a</Title >"), "a");
}

TEST(RecordReading, ReferencesResolveInTextButNotInNumbers) {
  // &#65; is decimal and gives A; &#x42; is hexadecimal, 66 in decimal, and gives B.
  EXPECT_EQ(title_of("<Title>a &amp; b &lt;&gt;&apos;&quot; &#65;&#x42;</Title>"),
            "a & b <>'\" AB");
  // XML predefines five named references, and nbsp, known from HTML, is not among them.
  EXPECT_EQ(title_of("<Title>&nbsp;</Title>"),
            "error: malformed XML: unrecognised reference `&nbsp;`");
  // CDATA is taken literally: its outer blanks stay, unlike those of plain text, and &amp; is not
  // resolved.
  EXPECT_EQ(title_of("<Title><![CDATA[ <raw> &amp; ]]></Title>"), " <raw> &amp; ");
  // &#49; would be the digit 1 in a text member. A number is parsed from the raw characters, so
  // the ampersand is already an invalid digit.
  EXPECT_EQ(
      outcome(deserialize_string_table_lookup(object(
          "StringTableLookup", citation() + "<Value><Key>&#49;</Key><Value>x</Value></Value>"))),
      "invalid digit found in string");
}

TEST(RecordReading, TheFirstTextOfAValueCountsAndAChildElementFirstFails) {
  // The child element ends the first piece of text, and what follows it is dropped rather than
  // appended.
  EXPECT_EQ(title_of("<Title>first<b/>second</Title>"), "first");
  EXPECT_EQ(title_of("<Title><b/>text</Title>"), "error: Unexpected `Event::Start(\"b\")`");
}

TEST(RecordReading, UnlistedElementsAttributesAndStrayTextAreSkipped) {
  EXPECT_EQ(title_of("<Description><a><b><c>deep</c></b></a></Description>stray<Title>a</Title>"),
            "a");
  const auto read = deserialize_epc_external_part_reference(
      proxy("<Title>a</Title>" + std::string(kRest),
            "xmlns=\"urn:d\" xmlns:xsi=\"urn:xsi\" xsi:type=\"obj\" schemaVersion=\"2.0\""));
  EXPECT_EQ(outcome(read), "ok");
  // Skipped text is still decoded, so an unknown reference fails the document even where its text
  // would be thrown away.
  EXPECT_EQ(title_of("stray &bogus; <Title>a</Title>"),
            "error: malformed XML: unrecognised reference `&bogus;`");
}

TEST(RecordReading, AttributesMatchByLocalNameAndAreNotTrimmed) {
  const std::string members = citation();
  // The root is called E here and in many tests below: its name is not checked against the
  // record's type.
  EXPECT_EQ(outcome(deserialize_epc_external_part_reference(
                "<E resqml2:uuid=\"" + std::string(kUuid1) + "\">" + members + "</E>")),
            "ok");
  // To XML these are two different attributes, so the document is well-formed. Both have the local
  // name uuid, so it is the record that reports the duplicate.
  EXPECT_EQ(outcome(deserialize_epc_external_part_reference(
                "<E uuid=\"" + std::string(kUuid1) + "\" resqml2:uuid=\"" + std::string(kUuid1) +
                "\">" + members + "</E>")),
            "duplicate field `@uuid`");
  // The blank is not trimmed, and the position in the message counts from 1.
  EXPECT_EQ(outcome(deserialize_epc_external_part_reference("<E uuid=\" " + std::string(kUuid1) +
                                                            "\">" + members + "</E>")),
            "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` "
            "followed by [0-9a-zA-Z], found ` ` at 1");
  // The same full name twice already breaks XML's own rule, so the error comes from the XML layer
  // and not from the record.
  EXPECT_EQ(outcome(deserialize_epc_external_part_reference("<E uuid=\"" + std::string(kUuid1) +
                                                            "\" uuid=\"x\">" + members + "</E>")),
            "malformed XML: attribute `uuid` repeated");
}

TEST(RecordReading, MissingMembersAreReportedFirstInDeclarationOrder) {
  EXPECT_EQ(title_of(""), "error: missing field `Title`");
  // The root lacks its uuid as well, but the citation is read, and fails, before the root's own
  // members are checked for completeness.
  const auto read =
      deserialize_epc_external_part_reference("<E><Citation><Format>f</Format></Citation></E>");
  EXPECT_EQ(outcome(read), "missing field `Title`");
  // Both the citation and the uuid are missing, and the citation is the one reported.
  EXPECT_EQ(outcome(deserialize_epc_external_part_reference("<E/>")), "missing field `Citation`");
  EXPECT_EQ(outcome(deserialize_epc_external_part_reference("<E>" + citation() + "</E>")),
            "missing field `@uuid`");
}

TEST(RecordReading, AMemberGivenTwiceIsADuplicate) {
  EXPECT_EQ(title_of("<Title>a</Title><Title>b</Title>"), "error: duplicate field `Title`");
  EXPECT_EQ(outcome(deserialize_epc_external_part_reference(object("E", citation() + citation()))),
            "duplicate field `Citation`");
}

std::string table(std::string_view entries) {
  return object("StringTableLookup", citation() + std::string(entries));
}
// The outer Value is the list item and the inner one its text. The two share a name and differ
// only in depth.
std::string entry(int key, std::string_view value) {
  return "<Value><Key>" + std::to_string(key) + "</Key><Value>" + std::string(value) +
         "</Value></Value>";
}

TEST(RecordReading, ListItemsMustStandTogether) {
  // The keys 0, 5, 1 are out of order on purpose: the list keeps the order of the document and
  // does not sort by key.
  const auto read =
      deserialize_string_table_lookup(table(entry(0, "a") + entry(5, "b") + entry(1, "c")));
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->value.size(), 3u);
  EXPECT_EQ(read->value[1], (StringLookup{5, "b"}));
  EXPECT_EQ(read->value[2], (StringLookup{1, "c"}));

  // An unlisted element is skipped elsewhere, but here it ends the run of items, and the next
  // Value counts as the member given a second time.
  EXPECT_EQ(
      outcome(deserialize_string_table_lookup(table(entry(0, "a") + "<Other/>" + entry(1, "b")))),
      "duplicate field `Value`");
  // Text between two items is an error, unlike stray text between the members of a record, which
  // is skipped.
  EXPECT_EQ(outcome(deserialize_string_table_lookup(table(entry(0, "a") + "text" + entry(1, "b")))),
            "Expecting `Event::Start`");
  // A list needs at least one item; without any it is a missing field, not an empty list.
  EXPECT_EQ(outcome(deserialize_string_table_lookup(table(""))), "missing field `Value`");
}

TEST(RecordReading, AListRunContinuesOnlyUnderTheSameQualifiedName) {
  // A prefixed item after unprefixed ones starts a second run of the same member.
  EXPECT_EQ(outcome(deserialize_string_table_lookup(
                table(entry(0, "a") + "<r:Value><Key>1</Key><Value>b</Value></r:Value>"))),
            "duplicate field `Value`");
}

TEST(RecordReading, StructuralFailures) {
  // Byte offsets count from 0. In the mismatch case <E><Citation> takes 13 bytes and the slash and
  // bracket of the end tag two more, so its name starts at byte 15. In the last case \xFF follows
  // the three bytes "<E ".
  const std::pair<std::string, std::string> cases[] = {
      {"", "Unexpected `Event::Eof`"},
      {"<?xml version=\"1.0\"?>\n<!-- nothing -->", "Unexpected `Event::Eof`"},
      {"<E><Citation>", "Unexpected `Event::Eof`"},
      {"text <E/>", "Expecting `Event::Start`"},
      {"<E><Citation></E>", "malformed XML at byte 15: Start-end tags mismatch"},
      {"<E \xFF/>", "malformed XML: invalid UTF-8 at byte 3"},
  };
  for (const auto& [xml, message] : cases) {
    EXPECT_EQ(outcome(deserialize_epc_external_part_reference(xml)), message) << xml;
  }
}

TEST(RecordReading, DeclarationCommentsAndByteOrderMarkAreSkipped) {
  // The first three bytes are the UTF-8 byte order mark. They stand before the XML declaration, so
  // they must be passed over first.
  const std::string xml =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- c -->"
      "<!DOCTYPE E><?pi x?>" +
      object("E", "<!-- c -->" + citation());
  EXPECT_EQ(outcome(deserialize_epc_external_part_reference(xml)), "ok");
}

TEST(RecordReading, ADocumentTypeDeclarationDefinesNoEntities) {
  // The declaration of x is skipped with the rest of the document type, so &x; is as unknown as
  // any undeclared name and is never expanded.
  const std::string xml = "<!DOCTYPE E [<!ENTITY x \"expanded\">]>" + object("E", citation("&x;"));
  EXPECT_EQ(outcome(deserialize_epc_external_part_reference(xml)),
            "malformed XML: unrecognised reference `&x;`");
}

TEST(RecordReading, NothingAfterTheRootElementIsRead) {
  const std::string xml = object("E", citation()) + "trailing text <Other/>";
  EXPECT_EQ(outcome(deserialize_epc_external_part_reference(xml)), "ok");
  // Whatever follows the root's end tag, well-formed or not, is never looked at.
  const std::string trailers[] = {
      "</E>", "<", "<Other>", std::string("\0\0\0\0", 4), "\xFF\xFE garbage &bogus;", "]]> -->",
  };
  for (const auto& trailer : trailers) {
    EXPECT_EQ(outcome(deserialize_epc_external_part_reference(xml + trailer)), "ok") << trailer;
    // A root that closes itself must end the reading too. The missing citation, rather than an XML
    // error, shows that the trailer was not reached.
    const std::string empty_root = "<E uuid=\"" + std::string(kUuid1) + "\"/>";
    EXPECT_EQ(outcome(deserialize_epc_external_part_reference(empty_root + trailer)),
              "missing field `Citation`")
        << trailer;
  }
}

TEST(RecordReading, TheRootEndsAtItsOwnEndTagNotAtLookalikesInside) {
  // End tags inside comments, CDATA, attribute values and a document type's internal subset do
  // not end the root: the members after them are still read.
  const std::string inside[] = {
      "<!-- </E> -->",
      "<X><![CDATA[</E>]]></X>",
      "<X a=\"</E>\" b='/>'/>",
      "<?pi </E>?>",
  };
  for (const auto& lookalike : inside) {
    // Stopping at a lookalike would lose the citation and give a missing field. Reading past the
    // real end tag would meet the lone "<" and fail. Only the right end gives "ok". The document
    // type holds a ">" in a comment for the same reason.
    const std::string xml = "<!DOCTYPE E [<!ELEMENT E ANY> <!-- > -->]><E uuid=\"" +
                            std::string(kUuid1) + "\">" + lookalike + citation() + "</E><";
    EXPECT_EQ(outcome(deserialize_epc_external_part_reference(xml)), "ok") << lookalike;
  }
}

}  // namespace
}  // namespace kel_parsers::resqml
