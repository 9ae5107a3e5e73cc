// Content types of package parts.
#include "kel_parsers/resqml/content_type.hpp"

#include <gtest/gtest.h>

namespace kel_parsers::resqml {
namespace {

// Pins how parse_content_type splits a content type into a mime and, for RESQML parts, a version
// and an object type. Text whose mime is exactly application/x-resqml+xml has its parameters read,
// and fails with a fixed message when they are malformed. With another mime the parameters are
// dropped unread, so the same mistakes pass there.
TEST(ContentType, ResqmlPartsGiveVersionsAndObjectType) {
  const auto parsed =
      parse_content_type("application/x-resqml+xml;version=2.0;type=obj_LocalDepth3dCrs");
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->mime, "application/x-resqml+xml");
  EXPECT_EQ(parsed->resqml_major_version, 2);
  EXPECT_EQ(parsed->resqml_minor_version, 0);
  EXPECT_EQ(parsed->object_type, "obj_LocalDepth3dCrs");

  // Only the first two numbers count: 2.0.1 gives major 2 and minor 0, and the final 1 is dropped.
  const auto three_numbers =
      parse_content_type("application/x-resqml+xml;version=2.0.1;type=obj_PropertyKind");
  ASSERT_TRUE(three_numbers);
  EXPECT_EQ(three_numbers->resqml_minor_version, 0);
}

TEST(ContentType, OtherMimesKeepOnlyTheMime) {
  // The mime is the text before the first semicolon, compared as it stands. Capitals or a trailing
  // space therefore make it a different mime, and the space is kept in the result. Empty text is
  // accepted too.
  const std::pair<std::string, std::string> cases[] = {
      {"application/vnd.openxmlformats-package.core-properties+xml",
       "application/vnd.openxmlformats-package.core-properties+xml"},
      {"APPLICATION/X-RESQML+XML;version=2.0;type=obj_X", "APPLICATION/X-RESQML+XML"},
      {"application/x-resqml+xml ;version=2.0;type=obj_X", "application/x-resqml+xml "},
      {"", ""},
      // Energistics common parts as writers spell them: parameters, none, or spaced ones.
      {"application/x-eml+xml;version=2.0;type=obj_EpcExternalPartReference",
       "application/x-eml+xml"},
      {"application/x-eml+xml", "application/x-eml+xml"},
      {"application/x-eml+xml; version=2.0; type=obj_EpcExternalPartReference",
       "application/x-eml+xml"},
      {"application/x-eml+xml;version=2", "application/x-eml+xml"},
  };
  for (const auto& [text, mime] : cases) {
    const auto parsed = parse_content_type(text);
    ASSERT_TRUE(parsed) << text;
    // Only the mime is set, and the whole struct is compared, so a version or object type left
    // over from the parameters would fail the case.
    ContentType expected;
    expected.mime = mime;
    EXPECT_EQ(*parsed, expected) << text;
  }
}

TEST(ContentType, MalformedResqmlContentTypesFail) {
  // Parameters depend on their order and spacing: type before version fails, and so does a space
  // after the semicolon, which the eml mime above allows. Each version number has its own range
  // check, with 256 already too large as a major version and 300 as a minor one.
  const std::pair<std::string, std::string> cases[] = {
      {"application/x-resqml+xml", "Unknown mime format"},
      {"application/x-resqml+xml;version=2.0", "Unknown mime format"},
      {"application/x-resqml+xml;version=2;type=obj_PropertyKind", "Unknown mime format"},
      {"application/x-resqml+xml;v=2.0;type=obj_PropertyKind", "Unknown mime format"},
      {"application/x-resqml+xml;version=2.0;typ", "Unknown mime format"},
      {"application/x-resqml+xml;version=2.0;type\xC3\xA9=x", "Unknown mime format"},
      {"application/x-resqml+xml;version=256.0;type=obj_PropertyKind",
       "number too large to fit in target type"},
      {"application/x-resqml+xml;version=2.300;type=obj_PropertyKind",
       "number too large to fit in target type"},
      {"application/x-resqml+xml; version=2.0; type=obj_PropertyKind",
       "invalid digit found in string"},
      {"application/x-resqml+xml;type=obj_PropertyKind;version=2.0",
       "invalid digit found in string"},
      {"application/x-resqml+xml;version=.0;type=obj_PropertyKind",
       "cannot parse integer from empty string"},
  };
  for (const auto& [text, message] : cases) {
    const auto parsed = parse_content_type(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message, message) << text;
  }
}

// A type parameter with nothing after the equals sign is still present, unlike a missing one,
// which fails with "Unknown mime format".
TEST(ContentType, AnEmptyTypeParameterGivesAnEmptyObjectType) {
  const auto parsed = parse_content_type("application/x-resqml+xml;version=2.0;type=");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->object_type, "");
}

}  // namespace
}  // namespace kel_parsers::resqml
