// Argument kinds read present members with the JSON reader's texts.
#include "quenby/command_args.hpp"

#include <gtest/gtest.h>

namespace quenby::args {
namespace {

using nlohmann::json;

// Checks how command arguments are read from JSON, first each kind on a single value and then
// whole records by key. The kind tests feed lists of these cases to expect_reads; the record tests
// check that a failure is wrapped with the key and the command's name. Error texts are compared
// whole, so a change of wording fails here.
struct ReadCase {
  const char* member;
  const char* error;  // empty: the read succeeds
};

// The kind appears in no parameter, so callers must name it. If a read succeeds where an error was
// expected, the assertion leaves this helper and skips the rest of its list, but the calling test
// goes on.
template <typename Kind>
void expect_reads(const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    // The member is JSON source, so a string needs its own quotes: `"8443"` with quotes is text,
    // without them a number.
    const auto read = Kind::read(json::parse(c.member));
    if (std::string_view(c.error).empty()) {
      EXPECT_TRUE(read.has_value()) << read.error();
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

// 65535 is the largest 16-bit value. 65536 is still a whole number, so it is an invalid value,
// whereas 2.0 is an invalid type because its decimal point makes it floating point.
TEST(ArgumentKinds, PortTakesWholeNumbersUpTo65535) {
  expect_reads<Port>({
      {"0", ""},
      {"65535", ""},
      {"65536", "invalid value: integer `65536`, expected u16"},
      {"70000", "invalid value: integer `70000`, expected u16"},
      {"-1", "invalid value: integer `-1`, expected u16"},
      {"\"8443\"", "invalid type: string \"8443\", expected u16"},
      {"1.5", "invalid type: floating point `1.5`, expected u16"},
      {"2.0", "invalid type: floating point `2.0`, expected u16"},
      {"true", "invalid type: boolean `true`, expected u16"},
      {"null", "invalid type: null, expected u16"},
      {"[]", "invalid type: sequence, expected u16"},
      {"{}", "invalid type: map, expected u16"},
  });
}

// 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value. 1e20 parses as floating
// point, so the error is about its type and not its range.
TEST(ArgumentKinds, IndexTakesNonNegativeWholeNumbers) {
  expect_reads<Index>({
      {"0", ""},
      {"18446744073709551615", ""},
      {"-1", "invalid value: integer `-1`, expected usize"},
      {"1e20", "invalid type: floating point `1e20`, expected usize"},
      {"\"a\\\"b\"", "invalid type: string \"a\\\"b\", expected usize"},
  });
}

TEST(ArgumentKinds, TextFlagAndOptionalKinds) {
  expect_reads<Text>({{"\"x\"", ""}, {"3", "invalid type: integer `3`, expected a string"}});
  expect_reads<Flag>(
      {{"false", ""}, {"\"true\"", "invalid type: string \"true\", expected a boolean"}});
  expect_reads<OptionalIndex>(
      {{"null", ""}, {"4", ""}, {"-2", "invalid value: integer `-2`, expected usize"}});
  expect_reads<OptionalNumber>({{"null", ""},
                                {"7", ""},
                                {"0.25", ""},
                                {"\"1\"", "invalid type: string \"1\", expected f64"}});
}

// 7 parses as a JSON integer and has to be converted; null must give no value, not zero.
TEST(ArgumentKinds, OptionalNumberTakesWholeNumbersAsFloats) {
  EXPECT_EQ(OptionalNumber::read(json::parse("7")).value(), 7.0);
  EXPECT_EQ(OptionalNumber::read(json::parse("null")).value(), std::nullopt);
}

TEST(ArgumentRecord, MissingRequiredKeyNamesCommandAndKey) {
  const auto record = json::parse(R"({"host":"h"})");
  const auto read = ArgumentRecord("log_in", record).read(Port{"port"});
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(),
            "invalid args `port` for command `log_in`: command log_in missing required key port");
}

// Here `gatekind` is an explicit null and `linkToPirk` is absent; both give the same empty value.
TEST(ArgumentRecord, MissingOrNullOptionalKeyReadsAsNone) {
  const auto record = json::parse(R"({"gatekind":null})");
  const ArgumentRecord args("upload_profiles", record);
  EXPECT_EQ(args.read(OptionalNumber{"gatekind"}).value(), std::nullopt);
  EXPECT_EQ(args.read(OptionalIndex{"linkToPirk"}).value(), std::nullopt);
}

// Two arguments are bad: `b` is text and `c` is absent. The error names `b`, which is asked for
// first.
TEST(ArgumentRecord, ReadAllStopsAtTheFirstFailureInOrder) {
  const auto record = json::parse(R"({"a":"x","b":"not a port"})");
  const auto read = ArgumentRecord("cmd", record).read_all(Text{"a"}, Port{"b"}, Flag{"c"});
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(
      read.error(),
      "invalid args `b` for command `cmd`: invalid type: string \"not a port\", expected u16");
}

TEST(ArgumentRecord, ReadAllGivesValuesAndIgnoresUnknownMembers) {
  const auto record = json::parse(R"({"a":"x","b":443,"c":true,"extra":[1]})");
  const auto read = ArgumentRecord("cmd", record).read_all(Text{"a"}, Port{"b"}, Flag{"c"});
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(*read, std::make_tuple(std::string("x"), std::uint16_t{443}, true));
}

// An array has no members, so the lookup ends in the usual missing-key text and not in a type
// error.
TEST(ArgumentRecord, RecordThatIsNoObjectLacksEveryKey) {
  const auto record = json::parse("[1,2]");
  EXPECT_EQ(ArgumentRecord("cmd", record).read(Text{"k"}).error(),
            "invalid args `k` for command `cmd`: command cmd missing required key k");
}

}  // namespace
}  // namespace quenby::args
