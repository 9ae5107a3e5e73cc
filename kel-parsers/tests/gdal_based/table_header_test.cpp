// Shapefile tables written through OGR whose header bytes are then patched: every reader refuses
// a header that contradicts itself or its file alike, and reads the sound variants of other
// writers with the values written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "fixtures.hpp"
#include "kel_parsers/gdal_based/shapefile.hpp"
#include "kel_parsers/gdal_based/shapefile_collection.hpp"
#include "reader_support.hpp"

namespace kel_parsers::gdal_based {
namespace {

using kel_geometry::AttributeKey;

testing::Layer id_and_name_lines() {
  return {"lines",
          wkbLineString,
          std::nullopt,
          {{"ID", OFTInteger}, {"NAME", OFTString}},
          {{"LINESTRING (0 0,1 0)", {1, std::string("alpha")}},
           {"LINESTRING (0 0,2 0)", {2, std::string("beta")}}}};
}

std::vector<HeaderAttribute> written_attributes(int id, const std::string& name) {
  return {{AttributeKey::custom("ID"), std::int64_t{id}, 1},
          {AttributeKey::custom("NAME"), name, 3}};
}

class TableHeader : public ::testing::Test {
 protected:
  TableHeader() { testing::write_shapefile(folder_ / "lines.shp", id_and_name_lines()); }

  std::filesystem::path dbf() const { return folder_ / "lines.dbf"; }

  // What each reader path answers: its refusal, or "read" when it read the file.
  std::string inspection() const {
    auto listed = shapefile::parse_header(folder_.path(), "lines.shp",
                                          new_gdal_header_options(GdalGeometryKind::MultiLine));
    return listed ? "read" : listed.error().text();
  }
  std::string one_feature() const { return answer(shapefile::import_shapefile, std::nullopt); }
  std::string all_features() const {
    return answer(shapefile_collection::import_shapefile_collection,
                  testing::options_of_kind(GdalGeometryKind::MultiLine));
  }

  testing::TempFolder folder_;

 private:
  template <typename Body>
  std::string answer(Body body, std::optional<ReaderImportOptions> options) const {
    const testing::ImportRun run =
        testing::run_import(body, folder_.path(), "lines.shp", std::move(options));
    return run.result ? "read" : run.error();
  }
};

// GDAL trusts the header where it contradicts itself: it would read `ID` 1 as 0 or drop a field
// in one case, and one feature fine but the last one not at all in another.
TEST_F(TableHeader, AHeaderThatContradictsItselfOrItsFileIsRefusedAlikeOnEveryPath) {
  for (const testing::DbfDamage& damage : testing::dbf_damages()) {
    SCOPED_TRACE(damage.label);
    testing::write_shapefile(folder_ / "lines.shp", id_and_name_lines());
    const std::string expected = "lines.shp is damaged or incomplete: " +
                                 damage.damage(dbf(), testing::read_dbf_layout(dbf()));
    EXPECT_EQ(inspection(), expected);
    EXPECT_EQ(one_feature(), expected);
    EXPECT_EQ(all_features(), expected);
  }
}

// Layouts other writers leave, which GDAL reads with the values written.
TEST_F(TableHeader, SoundVariantsOfOtherWritersAreReadWithTheirValues) {
  struct Variant {
    std::string label;
    std::function<void(const testing::DbfLayout&)> apply;
  };
  const auto grown_header = [&](const testing::DbfLayout& written, const std::string& gap) {
    testing::splice_file(dbf(), written.header_length, 0, gap);
    testing::write_little_endian(dbf(), 8, written.header_length + gap.size(), 2);
  };
  const std::vector<Variant> variants = {
      {"a zero byte after the terminator",
       [&](const testing::DbfLayout& written) { grown_header(written, std::string(1, '\0')); }},
      {"a Visual FoxPro backlink to its database",
       [&](const testing::DbfLayout& written) {
         std::string backlink = "..\\data\\survey.dbc";
         backlink.resize(263, '\0');
         grown_header(written, backlink);
         testing::splice_file(dbf(), 0, 1, "\x30");
       }},
      {"no end-of-file mark",
       [&](const testing::DbfLayout& written) {
         std::filesystem::resize_file(dbf(), written.file_length - 1);
       }},
      {"bytes after the end-of-file mark",
       [&](const testing::DbfLayout& written) {
         testing::splice_file(dbf(), written.file_length, 0, std::string(7, '\x1a'));
       }},
  };
  for (const Variant& variant : variants) {
    SCOPED_TRACE(variant.label);
    testing::write_shapefile(folder_ / "lines.shp", id_and_name_lines());
    variant.apply(testing::read_dbf_layout(dbf()));
    auto listed = shapefile::parse_header(folder_.path(), "lines.shp",
                                          new_gdal_header_options(GdalGeometryKind::MultiLine));
    if (!listed || listed->size() != 2) {
      ADD_FAILURE() << (listed ? "features: " + std::to_string(listed->size())
                               : listed.error().text());
      continue;
    }
    EXPECT_EQ(listed->at(0).attributes, written_attributes(1, "alpha"));
    EXPECT_EQ(listed->at(1).attributes, written_attributes(2, "beta"));
    EXPECT_EQ(one_feature(), "read");
    EXPECT_EQ(all_features(), "read");
  }
}

}  // namespace
}  // namespace kel_parsers::gdal_based
