// GOCAD numbers read the same under a comma-decimal locale: the desktop shell adopts the user's
// locale, and a German one reads "0.5" as 0 and ".5" as the rest.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_parsers/gocad/import.hpp"
#include "test_support.hpp"

namespace kel_parsers::gocad {
namespace {

using testing::be_floats;
using testing::float_block;

// Switches the process to de_DE.UTF-8 for the test and back afterwards.
class GocadUnderACommaLocale : public testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    previous_ = std::setlocale(LC_ALL, nullptr);
    // Never skipped: without the locale the test would prove nothing.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is missing; scripts/setup.sh generates it";
    // The locale really reads a point as the end of a number.
    ASSERT_EQ(std::strtod("0.5", nullptr), 0.0);
  }
  void TearDown() override {
    std::setlocale(LC_ALL, previous_.c_str());
    TempFolder::TearDown();
  }

 private:
  std::string previous_;
};

TEST_F(GocadUnderACommaLocale, AGridAndAMeshReadTheirDecimalNumbers) {
  write("v.bin", be_floats({1, -9999.5F, 3, 4}));
  write("grid.vo",
        "GOCAD Voxet 1\nHEADER {\nname:grid\n}\nAXIS_O 0.5 -1.25 2.75\nAXIS_U 1.5 0 0\n"
        "AXIS_V 0 0.5 0\nAXIS_W 0 0 2.5e1\nAXIS_MIN 0.0 0 0\nAXIS_MAX 1.0 1 1\nAXIS_N 2 2 1\n" +
            float_block(1, "v", "v.bin") + "PROP_NO_DATA_VALUE 1 -9999.5\nEND\n");
  const auto grid = parse_file(folder_, "grid.vo", std::nullopt, InMemoryTarget{}).get();
  ASSERT_TRUE(grid) << grid.error().text();
  EXPECT_EQ(grid->header.origin, (kel_geometry::Point{0.5, -1.25, 2.75}));
  const auto& voxet = std::get<kel_geometry::Voxet>(grid->parts.at(0).kind);
  EXPECT_EQ(voxet.orientation.u_direction(), (kel_geometry::Vec3{1.5, 0, 0}));
  EXPECT_EQ(voxet.orientation.v_direction(), (kel_geometry::Vec3{0, 0.5, 0}));
  EXPECT_EQ(std::get<kel_geometry::NumericColumn<float>>(voxet.header.properties[0].data).missing,
            (std::vector<bool>{false, true, false, false}));

  write("mesh.ts",
        "GOCAD TSurf 1\nHEADER {\nname:mesh\n}\nPROPERTIES a\nESIZES 1\nNO_DATA_VALUES -0.5\n"
        "PVRTX 1 0.5 1.25 -2.75 0.125\nPVRTX 2 1.5 0 0 -0.5\nPVRTX 3 0 1e-1 0 7.5\n"
        "TRGL 1 2 3\nEND\n");
  const auto mesh = parse_file(folder_, "mesh.ts", std::nullopt, InMemoryTarget{}).get();
  ASSERT_TRUE(mesh) << mesh.error().text();
  const auto& tin = std::get<kel_geometry::Tin>(mesh->parts.at(0).kind);
  EXPECT_EQ(tin.points,
            (std::vector<kel_geometry::Point>{{0.5, 1.25, -2.75}, {1.5, 0, 0}, {0, 0.1, 0}}));
  const auto& a = std::get<kel_geometry::NumericColumn<double>>(tin.header.properties[0].data);
  EXPECT_EQ(a.values, (std::vector<double>{0.125, 0, 7.5}));
  EXPECT_EQ(a.missing, (std::vector<bool>{false, true, false}));
}

}  // namespace
}  // namespace kel_parsers::gocad
