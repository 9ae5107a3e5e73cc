// Walking layers written through OGR: kinds, names, header listings and attribute lists.
#include "kel_parsers/gdal_based/layer_reading.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "kel_parsers/gdal_based/spatial_reference.hpp"

namespace kel_parsers::gdal_based {
namespace {

using kel_geometry::AttributeKey;
using kel_geometry::AttributeValue;
using testing::Null;

TEST(GeometryKindOf, OgrTypesMapToTheReadersKinds) {
  struct Case {
    // Unsigned with 32 bits, because the old 2.5D flag 0x80000000 does not fit a signed value.
    std::uint32_t type;
    GdalGeometryKind kind;
  };
  // Adding 1000 to a base type means Z, 2000 M and 3000 both, while OGR marks the older 3D types
  // with 0x80000000. So 3004 is a multipoint with Z and M, and 0x80000002 a line with Z. 1002 is
  // no type of OGR's, which uses 0x80000002 for that line, and is expected as Undefined.
  const std::vector<Case> cases = {
      {1, GdalGeometryKind::PointSet},
      {4, GdalGeometryKind::PointSet},
      {2001, GdalGeometryKind::PointSet},
      {3004, GdalGeometryKind::PointSet},
      {0x80000001, GdalGeometryKind::PointSet},
      {0x80000004, GdalGeometryKind::PointSet},
      {2, GdalGeometryKind::MultiLine},
      {3, GdalGeometryKind::MultiLine},
      {6, GdalGeometryKind::MultiLine},
      {2005, GdalGeometryKind::MultiLine},
      {3003, GdalGeometryKind::MultiLine},
      {0x80000002, GdalGeometryKind::MultiLine},
      {0x80000006, GdalGeometryKind::MultiLine},
      {12, GdalGeometryKind::Tin},
      {16, GdalGeometryKind::Tin},
      {1017, GdalGeometryKind::Tin},
      {3015, GdalGeometryKind::Tin},
      {0, GdalGeometryKind::Undefined},
      {7, GdalGeometryKind::Undefined},
      {8, GdalGeometryKind::Undefined},
      {13, GdalGeometryKind::Undefined},
      {100, GdalGeometryKind::Undefined},
      {101, GdalGeometryKind::Undefined},
      {1002, GdalGeometryKind::Undefined},
      {0x80000007, GdalGeometryKind::Undefined},
  };
  for (const Case& c : cases) {
    // The number is printed on failure, since the line of the check is the same for the whole
    // table.
    EXPECT_EQ(geometry_kind_of_type(static_cast<OGRwkbGeometryType>(c.type)), c.kind) << c.type;
  }
}

TEST(MatchesFeatureName, WithAndWithoutNameAttribute) {
  // Accepted are fields that begin with "name" or "feature_name", in any case. A "name" further
  // inside, as in my_name or layername, is not enough.
  for (const char* name : {"NAME", "Name_DE", "feature_name", "NAMEN"}) {
    EXPECT_TRUE(matches_feature_name(name, std::nullopt)) << name;
  }
  for (const char* name : {"profile_name", "layername", "my_name", "feature"}) {
    EXPECT_FALSE(matches_feature_name(name, std::nullopt)) << name;
  }
  // A given attribute takes the place of the default rule, so that NAME no longer matches. The
  // comparison ignores case beyond ASCII too: Ü equals ü.
  EXPECT_TRUE(matches_feature_name("BEZEICHNUNG", std::string("Bezeichnung")));
  EXPECT_TRUE(matches_feature_name("GRÜN", std::string("grün")));
  EXPECT_FALSE(matches_feature_name("NAME", std::string("Bezeichnung")));
}

TEST(NameRegister, RepeatedNamesGetCounters) {
  // The register remembers the names it has given out, so the result depends on the order of the
  // calls. The first use stays bare and the second gets _1; B in between does not disturb the
  // count of A.
  NameRegister names;
  EXPECT_EQ(names.unique_feature_name("A"), "A");
  EXPECT_EQ(names.unique_feature_name("A"), "A_1");
  EXPECT_EQ(names.unique_feature_name("B"), "B");
  EXPECT_EQ(names.unique_feature_name("A"), "A_2");
}

TEST(FileStemLossy, LastExtensionRemoved) {
  EXPECT_EQ(file_stem_lossy("dir/profile_a.shp"), "profile_a");
  EXPECT_EQ(file_stem_lossy("archive.tar.gz"), "archive.tar");
  // A leading dot does not start an extension, so the whole name is the stem.
  EXPECT_EQ(file_stem_lossy(".hidden"), ".hidden");
  // ".." names a folder and has no stem; the result is empty.
  EXPECT_EQ(file_stem_lossy("dir/.."), "");
  // The byte 0xff cannot occur in UTF-8. It becomes U+FFFD, which is EF BF BD in UTF-8, so that
  // the stem can be used as text.
  EXPECT_EQ(file_stem_lossy(std::string("bad\xff.shp")), "bad\xEF\xBF\xBD");
}

class WellsShapefile : public ::testing::Test {
 protected:
  // Opens the file just written and keeps its only layer. The layer belongs to the dataset, so
  // both are replaced together; a layer handle kept from before a second call would dangle.
  void write(const testing::Layer& layer) {
    testing::write_shapefile(folder_ / "wells.shp", layer);
    dataset_ = *open_vector_dataset(folder_ / "wells.shp");
    layer_ = GDALDatasetGetLayer(dataset_.get(), 0);
  }
  std::vector<FileHeader> list(GdalHeaderOptions options) {
    // The null pointer at the end stands for no fallback reference system: the headers carry just
    // what the shapefile itself gives.
    auto headers = list_features_in_layer(layer_, "wells.shp", options, "wells", nullptr);
    EXPECT_TRUE(headers.has_value()) << headers.error().text();
    // After a failure the test goes on with an empty list, since EXPECT does not stop it and
    // reading the value of an error would throw.
    return headers.value_or(std::vector<FileHeader>{});
  }
  std::vector<std::string> names(GdalHeaderOptions options) {
    std::vector<std::string> out;
    for (const FileHeader& header : list(std::move(options))) out.push_back(header.name);
    return out;
  }

  // Declared before the dataset, so that the dataset is closed first when the fixture is torn
  // down.
  testing::TempFolder folder_;
  Dataset dataset_;
  OGRLayerH layer_ = nullptr;
};

TEST_F(WellsShapefile, NamesComeFromTheNameFieldMadeUnique) {
  write({"wells",
         wkbPoint,
         25832,
         {{"NAME", OFTString}},
         {{"POINT (0 0)", {std::string("A")}},
          {"POINT (1 0)", {std::string("A")}},
          {"POINT (2 0)", {std::string("B")}},
          {"POINT (3 0)", {Null{}}}}});
  // The feature without a name gets the stem of the file, "_shape_" and its position counted from
  // 0, here 3.
  EXPECT_EQ(names(new_gdal_header_options(GdalGeometryKind::PointSet)),
            (std::vector<std::string>{"A", "A_1", "B", "wells_shape_3"}));
  // No feature has "A_1" in its NAME field. The search must give names by the same rule and in the
  // same order as the listing, or a name picked from the listing would not be found again.
  auto second = read_features_of_layer(layer_, "wells.shp", "A_1", "wells", std::nullopt);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(OGR_F_GetFID(second->get()), 1);
  auto missing = read_features_of_layer(layer_, "wells.shp", "C", "wells", std::nullopt);
  ASSERT_TRUE(missing);
  // An unknown name is no error: the result holds a value, and that value is an empty feature.
  EXPECT_FALSE(*missing);
}

TEST_F(WellsShapefile, DefaultNamesCountEveryFeatureOfTheLayer) {
  // A shapefile holds one geometry type; a feature without geometry is of no kind.
  write({"wells",
         wkbPoint,
         std::nullopt,
         {{"depth", OFTInteger}},
         {{"", {1}}, {"POINT (1 0)", {2}}, {"", {3}}, {"", {4}}, {"POINT (4 0)", {5}}}});
  // Features without geometry are left out but still counted. The two points stand at positions 1
  // and 4; counting the points alone would give 0 and 1.
  EXPECT_EQ(names(new_gdal_header_options(GdalGeometryKind::PointSet)),
            (std::vector<std::string>{"wells_shape_1", "wells_shape_4"}));
  EXPECT_TRUE(names(new_gdal_header_options(GdalGeometryKind::Tin)).empty());
}

TEST_F(WellsShapefile, NumericNameFieldGivesTheDefaultName) {
  // The field matches by its name but holds a number, which is not taken as a name: the result is
  // the default for position 0 and not "17".
  write({"wells", wkbPoint, std::nullopt, {{"name", OFTInteger}}, {{"POINT (0 0)", {17}}}});
  EXPECT_EQ(names(new_gdal_header_options(GdalGeometryKind::PointSet)),
            (std::vector<std::string>{"wells_shape_0"}));
}

TEST_F(WellsShapefile, HeaderCarriesAttributesCodesKindAndSrs) {
  write({"wells",
         wkbPoint,
         25832,
         {{"NAME", OFTString}, {"depth", OFTReal}, {"n", OFTInteger}},
         {{"POINT (0 0)", {std::string("W1"), 12.5, Null{}}}}});
  const std::vector<FileHeader> headers = list(new_gdal_header_options(GdalGeometryKind::PointSet));
  ASSERT_EQ(headers.size(), 1u);
  const FileHeader& header = headers[0];
  EXPECT_EQ(header.name, "W1");
  EXPECT_EQ(header.geometry_kind, GdalGeometryKind::PointSet);
  // The codes are 3 for text, 2 for reals and 1 for integers. They follow the type of the field,
  // so `n` keeps its 1 although the feature has no value there.
  const std::vector<HeaderAttribute> expected = {
      {AttributeKey::custom("NAME"), std::string("W1"), 3},
      {AttributeKey::custom("depth"), 12.5, 2},
      {AttributeKey::custom("n"), kel_geometry::AttributeNotSet{}, 1},
  };
  EXPECT_EQ(header.attributes, expected);
  ASSERT_TRUE(header.srs.has_value());
  EXPECT_EQ(header.srs->epsg, 25832);
  EXPECT_FALSE(header.color.has_value());
}

TEST_F(WellsShapefile, ColorvalBecomesTheHeaderColour) {
  // Two fields follow the colour on purpose. With a single one after it, closing the gap and
  // moving the last entry into it would give the same list.
  write({"wells",
         wkbPoint,
         std::nullopt,
         {{"a", OFTString}, {"colorval", OFTString}, {"b", OFTString}, {"c", OFTString}},
         {{"POINT (0 0)",
           {std::string("1"), std::string("#00FF00"), std::string("2"), std::string("3")}}}});
  const FileHeader header = list(new_gdal_header_options(GdalGeometryKind::PointSet)).at(0);
  // The leading 1.0 is not part of the text; red, green and blue follow it, 00 FF 00 giving 0, 1,
  // 0.
  EXPECT_EQ(header.color, (kel_geometry::Color{1.0f, 0.0f, 1.0f, 0.0f}));
  // The last entry takes the colour's place.
  std::vector<std::string> keys;
  for (const HeaderAttribute& a : header.attributes)
    keys.push_back(kel_geometry::fmt_attribute_key(a.key));
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "c", "b"}));
}

TEST_F(WellsShapefile, ColourAttributeDecidesTheColour) {
  // Three kinds of value: a valid colour, a text without `#`, and a `#` followed by letters that
  // are no digits. The last one alone fails the listing.
  write({"wells",
         wkbPoint,
         std::nullopt,
         {{"farbe", OFTString}},
         {{"POINT (0 0)", {std::string("#00ff00")}},
          {"POINT (1 0)", {std::string("green")}},
          {"POINT (2 0)", {std::string("#GG0000")}}}});
  GdalHeaderOptions options = new_gdal_header_options(GdalGeometryKind::PointSet);
  options.color_attribute = "farbe";
  auto headers = list_features_in_layer(layer_, "wells.shp", options, "wells", nullptr);
  ASSERT_FALSE(headers.has_value());
  EXPECT_EQ(headers.error().text(), "Invalid hexadecimal found.");

  // The same rows without the bad one. The listing now succeeds, which shows that "green" merely
  // leaves its feature without a colour.
  write({"wells",
         wkbPoint,
         std::nullopt,
         {{"farbe", OFTString}},
         {{"POINT (0 0)", {std::string("#00ff00")}}, {"POINT (1 0)", {std::string("green")}}}});
  const std::vector<FileHeader> listed = list(options);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].color, kel_geometry::color_from_rgb(0.0f, 1.0f, 0.0f));
  EXPECT_FALSE(listed[1].color.has_value());
}

TEST_F(WellsShapefile, InvalidColorvalFailsTheListing) {
  // Stricter than an attribute chosen as the colour: there a plain word such as "green" is passed
  // over, while in `colorval` the word "red" fails the whole listing.
  write({"wells",
         wkbPoint,
         std::nullopt,
         {{"colorval", OFTString}},
         {{"POINT (0 0)", {std::string("red")}}}});
  auto headers = list_features_in_layer(
      layer_, "wells.shp", new_gdal_header_options(GdalGeometryKind::PointSet), "wells", nullptr);
  ASSERT_FALSE(headers.has_value());
  EXPECT_EQ(headers.error().text(), "Invalid hex code: red");
}

TEST(LayerReading, BinaryFieldKeepsTheCodesOfLaterFields) {
  // No rows are needed, because the codes are read from the field definitions of the layer.
  Dataset dataset =
      testing::memory_dataset({{"m",
                                wkbPoint,
                                std::nullopt,
                                {{"B", OFTBinary}, {"C", OFTReal}, {"L", OFTIntegerList}},
                                {}}});
  // The binary field takes a 0 in the list and is not left out. Codes are matched to fields by
  // position, so dropping it would give B the 2 of C and C the 3 of L.
  EXPECT_EQ(field_datatype_codes(GDALDatasetGetLayer(dataset.get(), 0)),
            (std::vector<std::uint8_t>{0, 2, 3}));
}

TEST(LayerReading, GeoPackageKindsAndFallbackSpatialReference) {
  testing::TempFolder folder;
  // None of the three layers is given a reference system, which leaves room for the fallback to
  // show.
  testing::write_vector_file(
      folder / "kinds.gpkg", "GPKG",
      {{"collections",
        wkbGeometryCollection,
        std::nullopt,
        {},
        {{"GEOMETRYCOLLECTION (POINT (1 2),LINESTRING (0 0,1 1))", {}}}},
       {"lines3d", wkbLineString25D, std::nullopt, {}, {{"LINESTRING (0 0 1,1 1 2)", {}}}},
       {"polygons", wkbPolygon, std::nullopt, {}, {{"POLYGON ((0 0,1 0,1 1,0 0))", {}}}}});
  Dataset dataset = *open_vector_dataset(folder / "kinds.gpkg");
  SpatialRef fallback(OSRNewSpatialReference(nullptr));
  OSRImportFromEPSG(fallback.get(), 4326);
  const auto options = new_gdal_header_options(GdalGeometryKind::MultiLine);
  // Each call lists one layer anew; `listed` below adds `value()`, which throws if the listing
  // failed.
  auto listing = [&](int layer) {
    return list_features_in_layer(GDALDatasetGetLayer(dataset.get(), layer), "kinds.gpkg", options,
                                  "kinds", fallback.get());
  };
  auto listed = [&](int layer) { return listing(layer).value(); };
  // A collection of a point and a line is of no kind: no listing would hold it.
  ASSERT_FALSE(listing(0).has_value());
  // GeoPackage features are numbered from 1, so the first one is "feature 1" here, while the
  // default names of a shapefile count from 0.
  EXPECT_EQ(listing(0).error().text(),
            "feature 1 of kinds.gpkg is a Geometry Collection not of points alone or lines alone, "
            "which no format imports");
  ASSERT_EQ(listed(1).size(), 1u);
  // 4326 can only come from the fallback, as the layer was written without a reference system.
  EXPECT_EQ(listed(1)[0].srs->epsg, 4326);
  // Polygons count as lines, and so does the 3D line type of the layer before.
  EXPECT_EQ(listed(2).size(), 1u);
}

TEST(LayerReading, FeatureAttributesInFieldOrder) {
  Dataset dataset =
      testing::memory_dataset({{"m",
                                wkbLineString,
                                std::nullopt,
                                {{"name", OFTString}, {"strike", OFTReal}},
                                {{"LINESTRING (0 0,1 1)", {std::string("P1"), 45.0}}}}});
  // Reads on from the layer's cursor, which in a newly made dataset stands at the first feature.
  // Declared after the dataset, the feature is released before it.
  Feature feature = next_feature(GDALDatasetGetLayer(dataset.get(), 0));
  const kel_geometry::AttributeList expected = {
      {AttributeKey::custom("name"), std::string("P1")},
      {AttributeKey::custom("strike"), 45.0},
  };
  EXPECT_EQ(feature_attributes(feature.get()).value(), expected);
}

}  // namespace
}  // namespace kel_parsers::gdal_based
