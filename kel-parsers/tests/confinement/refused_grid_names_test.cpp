// The names PROJ was refused, found again where a reference system's text gives them as grids,
// however many names came before or after.
#include "kel_parsers/confinement/refused_grid_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kel_parsers::confinement {
namespace {

// A PROJ string whose horizontal grids are `grids`.
std::string gridded(const std::string& grids) {
  return "+proj=longlat +datum=WGS84 +nadgrids=" + grids + " +type=crs";
}

// WGS 84 bound to itself through the NTv2 grid `grid`, in WKT 2.
std::string bound_by(const std::string& parameter, const std::string& grid) {
  return R"(BOUNDCRS[SOURCECRS[GEOGCRS["WGS 84"]],ABRIDGEDTRANSFORMATION["grid",)"
         R"(METHOD["NTv2"],PARAMETERFILE[")" +
         parameter + R"(",")" + grid + R"("]]])";
}

TEST(RefusedGridNames, AreFoundWhereTheTextGivesThemAsGrids) {
  RefusedGridNames names;
  EXPECT_FALSE(names.any());
  names.add("/elsewhere/a.gsb");
  names.add("b.gsb");
  EXPECT_TRUE(names.any());
  const struct {
    std::string definition;
    std::optional<std::string> found;
  } cases[] = {
      {gridded("/elsewhere/a.gsb"), "/elsewhere/a.gsb"},
      {gridded("@/elsewhere/a.gsb"), "/elsewhere/a.gsb"},
      {gridded("@null,@b.gsb"), "b.gsb"},
      // The first refused of the names given, wherever the text gives it.
      {gridded("b.gsb,/elsewhere/a.gsb"), "/elsewhere/a.gsb"},
      {bound_by("Latitude and longitude difference file", "b.gsb"), "b.gsb"},
      {bound_by("Geoid (height correction) model file", "b.gsb"), std::nullopt},
      {"+proj=longlat +datum=WGS84 +geoidgrids=b.gsb", std::nullopt},
      {gridded("/elsewhere/a.gsb.other"), std::nullopt},
      {gridded("x/elsewhere/a.gsb"), std::nullopt},
      {gridded("c.gsb"), std::nullopt},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.definition);
    EXPECT_EQ(names.first_named_in(item.definition), item.found);
  }
}

// A process that runs for days meets names without end: the first and the last are found alike.
TEST(RefusedGridNames, HoldEveryNameAProcessMeets) {
  RefusedGridNames names;
  names.add("first.gsb");
  for (int index = 0; index < 5000; ++index) names.add("grid" + std::to_string(index) + ".gsb");
  names.add("last.gsb");
  EXPECT_EQ(names.first_named_in(gridded("@first.gsb")), "first.gsb");
  EXPECT_EQ(names.first_named_in(gridded("@grid4999.gsb")), "grid4999.gsb");
  EXPECT_EQ(names.first_named_in(gridded("@last.gsb")), "last.gsb");
  EXPECT_EQ(names.first_named_in(gridded("@unknown.gsb")), std::nullopt);
}

}  // namespace
}  // namespace kel_parsers::confinement
