// Finding a profile's files, its position-line feature and its exaggeration in a scan.
#include "quenby/upload/profile_request.hpp"

#include <gtest/gtest.h>

namespace quenby::upload {
namespace {

using kel_geometry::AttributeKey;
using kel_geometry::AttributeValue;
using kel_parsers::FileHeader;

// One location feature with the given attributes.
FileHeader feature(std::vector<std::pair<std::string, AttributeValue>> attributes) {
  FileHeader header;
  // The vector is this function's own copy, so the values can be moved out of it.
  for (auto& [key, value] : attributes) {
    header.attributes.push_back({AttributeKey::custom(key), std::move(value), 0});
  }
  return header;
}

MatchedFile file(std::string path, std::vector<std::string> names,
                 std::vector<FileHeader> headers = {}) {
  // Names and headers are filled independently, so a test has to keep them in step itself. Left
  // out, the headers are empty and the file has no features.
  return MatchedFile{
      .path = std::move(path), .headers = std::move(headers), .names = std::move(names)};
}

// Names from the attribute "name": three profiles in one location file, exaggeration in "vex".
ScanSnapshot named_scan() {
  ScanSnapshot scan;
  scan.name_attribute = "name";
  scan.exaggeration_attribute = "vex";
  // The order of the features gives the indexes the tests expect: a is 0, b is 1, c is 2. The
  // "vex" values differ on purpose: a float for a, an integer for b and none for c.
  scan.files.location_files = {
      file("/data/F/L_all.shp", {"a", "b", "c"},
           {feature({{"name", std::string("a")}, {"vex", 2.0}}),
            feature({{"name", std::string("b")}, {"vex", std::int64_t{4}}}),
            feature({{"name", std::string("c")}})})};
  scan.files.horizon_files = {file("/data/F/H_b.shp", {"b"})};
  // Two files of one kind name b, so a test can tell that only the first is taken.
  scan.files.misc_files = {file("/data/F/M_b.shp", {"b"}), file("/data/F/M_b2.shp", {"b"})};
  scan.files.profile_names = {"a", "b", "c"};
  scan.files.exaggeration_values = std::vector{2.0, 4.0};
  return scan;
}

TEST(ProfileRequest, NamesFromAnAttributePointAtTheirOwnFeature) {
  const ScanSnapshot scan = named_scan();
  for (const auto& [name, index] :
       std::vector<std::pair<std::string, std::uint64_t>>{{"a", 0}, {"b", 1}, {"c", 2}}) {
    auto located = find_profile_files(scan, name);
    ASSERT_TRUE(located.has_value()) << name;
    EXPECT_EQ(located->files.directory, "/data/F") << name;
    EXPECT_EQ(located->files.location_file_name, "L_all.shp") << name;
    EXPECT_EQ(located->files.position_line_feature_index, index) << name;
  }
}

TEST(ProfileRequest, AFeatureWithoutTheNameStillCountsForThePositionLine) {
  ScanSnapshot scan = named_scan();
  auto& location = scan.files.location_files[0];
  // Moves b from index 1 to 2. The insertion has to come before the lookup, because it can move
  // the headers that the result points into.
  location.headers.insert(location.headers.begin(), feature({{"other", std::string("x")}}));
  auto located = find_profile_files(scan, "b");
  ASSERT_TRUE(located.has_value());
  EXPECT_EQ(located->files.position_line_feature_index, 2U);
  // Compares addresses: the result refers to the scan's own header, not to a copy, so the scan
  // must outlive it.
  EXPECT_EQ(located->position_line_feature, &location.headers[2]);
}

TEST(ProfileRequest, LineFilesAreTheFirstOfEachKindFoundInTheLocationFolder) {
  ScanSnapshot scan = named_scan();
  // Lies outside the location file's folder, yet the expected path is /data/F/F_b.shp: only the
  // file name is kept and joined to the location folder.
  scan.files.fault_files = {file("/elsewhere/F_b.shp", {"b"})};
  auto b = find_profile_files(scan, "b");
  ASSERT_TRUE(b.has_value());
  // The kinds come in the order Horizon, Fault, Misc, and M_b2.shp is left out as the second Misc
  // file.
  EXPECT_EQ(b->files.line_files,
            (std::vector<kel_parsers::ProfileLineFile>{{"Horizon", "/data/F/H_b.shp"},
                                                       {"Fault", "/data/F/F_b.shp"},
                                                       {"Misc", "/data/F/M_b.shp"}}));
  auto a = find_profile_files(scan, "a");
  ASSERT_TRUE(a.has_value());
  // No line file names a, which gives an empty list and not an error.
  EXPECT_TRUE(a->files.line_files.empty());
}

TEST(ProfileRequest, NamesFromFileNamesUseTheFirstFeature) {
  ScanSnapshot scan;
  // Without a name attribute the features can't be told apart by name, so north gets index 0
  // although its file has two features.
  scan.files.location_files = {file("/F/L_north.shp", {"north"}, {feature({}), feature({})}),
                               file("/F/L_south.shp", {"south"}, {feature({})})};
  scan.files.profile_names = {"north", "south"};
  for (const auto& name : scan.files.profile_names) {
    auto located = find_profile_files(scan, name);
    ASSERT_TRUE(located.has_value());
    EXPECT_EQ(located->files.position_line_feature_index, 0U);
    EXPECT_EQ(located->files.location_file_name, "L_" + name + ".shp");
  }
}

TEST(ProfileRequest, AProfileNoLocationFileNamesIsAnError) {
  // The temporary scan is gone after this statement, which is fine here because only the error
  // text is read.
  auto located = find_profile_files(named_scan(), "zzz");
  ASSERT_FALSE(located.has_value());
  EXPECT_EQ(located.error().text(), "we have location file");
}

// An empty `fixed` leaves the choice to the scan, and `expected` holds either the factor or the
// exact error text.
struct ExaggerationCase {
  std::string label;
  std::string profile;
  std::optional<double> fixed;
  bool with_attribute;
  std::expected<double, std::string> expected;
};

TEST(ProfileRequest, EachProfileGetsItsOwnExaggeration) {
  // Profile c shows the difference between a missing value and a missing attribute: with "vex" set
  // for the scan it is an error, without it the factor is 1.0. Zero and -3.0 are refused even
  // though a has a usable 2.0, so a bad fixed value does not fall back to the attribute.
  const std::vector<ExaggerationCase> cases = {
      {"fixed wins over the attribute", "a", 2.0, true, 2.0},
      {"float value of the profile's feature", "a", std::nullopt, true, 2.0},
      {"integer value of the profile's feature", "b", std::nullopt, true, 4.0},
      {"feature without a value is not given another's", "c", std::nullopt, true,
       std::unexpected("Exaggeration attribute is missing")},
      {"no exaggeration attribute", "c", std::nullopt, false, 1.0},
      {"zero", "a", 0.0, true, std::unexpected("Exaggeration must be a positive number")},
      {"negative", "a", -3.0, true, std::unexpected("Exaggeration must be a positive number")},
  };
  for (const auto& c : cases) {
    // Built anew for each row, since a row may reset the attribute and `located` points into the
    // scan.
    ScanSnapshot scan = named_scan();
    if (!c.with_attribute) scan.exaggeration_attribute.reset();
    auto located = find_profile_files(scan, c.profile);
    ASSERT_TRUE(located.has_value()) << c.label;
    auto exaggeration = profile_exaggeration(scan, *located, c.fixed);
    // Tests whether a value is present, not whether the number is nonzero.
    if (c.expected) {
      ASSERT_TRUE(exaggeration.has_value()) << c.label << ": " << exaggeration.error().text();
      EXPECT_EQ(*exaggeration, *c.expected) << c.label;
    } else {
      ASSERT_FALSE(exaggeration.has_value()) << c.label;
      EXPECT_EQ(exaggeration.error().text(), c.expected.error()) << c.label;
    }
  }
}

TEST(ProfileRequest, AMarginCutsOffAndNoMarginScalesEverything) {
  // Both sides are wrapped as GateKind, so the comparison covers which alternative was chosen as
  // well as its margin. The margin is passed on unchanged, which lets 0.1 compare exactly.
  EXPECT_EQ(gate_kind_from_margin(std::nullopt),
            kel_parsers::GateKind(kel_parsers::gate_kinds::AbsoluteScale{}));
  EXPECT_EQ(gate_kind_from_margin(0.1),
            kel_parsers::GateKind(kel_parsers::gate_kinds::CutoffWithMargin{0.1}));
}

}  // namespace
}  // namespace quenby::upload
