/*
 * Pins down how attribute keys and values turn into text, how keys are read back, and how two
 * attribute lists merge. The key tests go from fixed keys through unreadable ones to equality and
 * hashing, which the merge relies on to decide whether two entries concern the same attribute.
 * Expected texts are written out literally, so a change in spelling shows up as a failure. The
 * tests share only the small segy helper and no state, so they can run in any order.
 */
#include "kel_geometry/attributes.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace kel_geometry {
namespace {

using Kind = SegyAttribute::Kind;

// Serves the kinds that carry no payload; extra text headers need their number and are built with
// extra_text_header.
AttributeKey segy(Kind kind) {
  return AttributeKey::segy({kind});
}

TEST(AttributeKeys, FixedKeysReadBackFromTheirTexts) {
  // Entry i here belongs to entry i of texts below, so a new key needs its text at the same
  // position.
  const AttributeKey keys[] = {
      AttributeKey::color(),
      AttributeKey::constrained_color(),
      AttributeKey::id(),
      AttributeKey::oname(),
      AttributeKey::captured_version(),
      AttributeKey::subfeature_kind(),
      segy(Kind::SampleInterval),
      segy(Kind::MaxTraceLength),
      segy(Kind::TextHeader),
      segy(Kind::BinaryHeader),
      segy(Kind::VolumeLabel),
      segy(Kind::SegySettings),
      AttributeKey::segy(SegyAttribute::extra_text_header(3)),
      AttributeKey::segy(SegyAttribute::extra_text_header(65535)),
      AttributeKey::custom("depth unit"),
  };
  const std::string texts[] = {
      "Color",
      "m_coc",
      "m_gid",
      "oname",
      "m_captured_version",
      "m_subfeature_kind",
      "m_sample_interval",
      "m_trace_max_length",
      "m_text_header",
      "m_binary_header",
      "m_volume_label",
      "m_segy_settings",
      "m_extended_header_3",
      "m_extended_header_65535",
      "depth unit",
  };
  // Each pair is checked in both directions. 65535, the largest unsigned 16-bit number, still
  // reads as a header, while the next test shows that 70000 does not.
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    EXPECT_EQ(fmt_attribute_key(keys[i]), texts[i]);
    EXPECT_EQ(parse_attribute_key(texts[i]), keys[i]) << texts[i];
  }
}

// One leading "+" is accepted and dropped, so "+3" is header 3. If the rest is not a number in
// range, the whole text, prefix included, becomes a custom key instead of an error. Fixed names
// must match exactly: neither "color" nor "Color " is the colour key.
TEST(AttributeKeys, UnreadableHeaderNumbersAndOtherTextsAreCustom) {
  EXPECT_EQ(parse_attribute_key("m_extended_header_+3"),
            AttributeKey::segy(SegyAttribute::extra_text_header(3)));
  const std::string custom[] = {"m_extended_header_",
                                "m_extended_header_x",
                                "m_extended_header_70000",
                                "m_extended_header_-1",
                                "m_extended_header_++1",
                                "m_extended_header_ 1",
                                "color",
                                "Color "};
  for (const auto& text : custom) {
    EXPECT_EQ(parse_attribute_key(text), AttributeKey::custom(text)) << text;
  }
}

TEST(AttributeKeys, EqualityAndHashFollowKindPayloadAndText) {
  const auto h1 = AttributeKey::segy(SegyAttribute::extra_text_header(1));
  const auto h2 = AttributeKey::segy(SegyAttribute::extra_text_header(2));
  EXPECT_NE(h1, h2);
  // Same text, different key: since "Color" parses to the fixed key, a custom key with that text
  // would not come back as itself after being written and read.
  EXPECT_NE(AttributeKey::custom("Color"), AttributeKey::color());
  EXPECT_NE(AttributeKey::custom("x"), AttributeKey::custom("X"));
  // Four keys go in and the repeated "x" collapses, which leaves three. That needs equal keys to
  // have equal hashes.
  std::unordered_set<AttributeKey> set{h1, h2, AttributeKey::custom("x"),
                                       AttributeKey::custom("x")};
  EXPECT_EQ(set.size(), 3u);
}

TEST(AttributeValues, DisplayTexts) {
  // Whole floats lose their fraction, small ones are written without an exponent, and an unset
  // value is the empty text.
  const std::pair<AttributeValue, std::string> cases[] = {
      {AttributeNotSet{}, ""},
      {std::int64_t{-5}, "-5"},
      {2.0, "2"},
      {1e-7, "0.0000001"},
      {std::string("Top Jurassic"), "Top Jurassic"},
      {true, "true"},
      {false, "false"},
      {color_white(), "1/1/1/1"},
      {Color{0.5f, 1.0f, 0.25f, 0.0f}, "1/0.25/0/0.5"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(fmt_attribute_value(value), text);
}

// Unlike the display text, this form keeps the integer 5 apart from a string "5" and makes an
// unset value visible.
TEST(AttributeValues, DebugTextsNameTheCase) {
  EXPECT_EQ(debug_text(AttributeValue(std::int64_t{5})), "Integer(5)");
  EXPECT_EQ(debug_text(AttributeValue(AttributeNotSet{})), "NotSet");
  EXPECT_EQ(debug_text(AttributeKey::segy(SegyAttribute::extra_text_header(3))),
            "Segy(ExtraTextHeader(3))");
  EXPECT_EQ(debug_text(AttributeKey::custom("a")), "Custom(\"a\")");
}

TEST(MergeAttributes, FillsNotSetKeepsOwnValuesAndAppendsTheRest) {
  // The members follow the argument order of merge_attributes: the additions come first, then the
  // list that has priority.
  struct Case {
    AttributeList additions;
    AttributeList target;
    AttributeList expected;
  };
  const auto oname = AttributeKey::oname();
  const auto x = AttributeKey::custom("x");
  // In the first case the unset oname takes "A" in its own place, id keeps 7, and the colour goes
  // to the end. Next, an own value "B" beats the added "A". Then x is added twice and the first
  // value, 1, stays. Headers 1 and 2 differ only in their number and both survive. Last, filling
  // an unset value with an unset one leaves it unset.
  const Case cases[] = {
      {{{AttributeKey::color(), color_white()}, {oname, std::string("A")}},
       {{oname, AttributeNotSet{}}, {AttributeKey::id(), std::int64_t{7}}},
       {{oname, std::string("A")},
        {AttributeKey::id(), std::int64_t{7}},
        {AttributeKey::color(), color_white()}}},
      {{{oname, std::string("A")}}, {{oname, std::string("B")}}, {{oname, std::string("B")}}},
      {{{x, std::int64_t{1}}, {x, std::int64_t{2}}}, {}, {{x, std::int64_t{1}}}},
      {{{AttributeKey::segy(SegyAttribute::extra_text_header(1)), std::string("a")},
        {AttributeKey::segy(SegyAttribute::extra_text_header(2)), std::string("b")}},
       {},
       {{AttributeKey::segy(SegyAttribute::extra_text_header(1)), std::string("a")},
        {AttributeKey::segy(SegyAttribute::extra_text_header(2)), std::string("b")}}},
      {{{oname, AttributeNotSet{}}}, {{oname, AttributeNotSet{}}}, {{oname, AttributeNotSet{}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_attributes(c.additions, c.target), c.expected);
}

}  // namespace
}  // namespace kel_geometry
