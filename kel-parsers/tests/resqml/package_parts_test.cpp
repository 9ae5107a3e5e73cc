// The XML parts of a package written by resqpy read into the expected records. The parts
// are taken from ../shared/testdata/resqml/tic_tac_toe.epc at test time.
#include <gtest/gtest.h>
#include <zip.h>

#include <memory>
#include <optional>
#include <string>

#include "kel_parsers/resqml/deserialize.hpp"

namespace kel_parsers::resqml {
namespace {

// Pulls single XML parts out of one sample archive with libzip and checks the records that the
// deserialize functions make of them. A test names a part, directly or by object type and UUID,
// gets its text as a string, passes that to the matching deserialize function and compares fields
// with the values known for this package. The archive is opened anew for each part, so the tests
// share only constants and can run in any order. The package path is relative, so the working
// directory must be one from which ../shared can be reached.
constexpr const char* kPackage = "../shared/testdata/resqml/tic_tac_toe.epc";
constexpr std::string_view kGridUuid = "9dbb079e-c91d-11eb-9293-80e650222718";
constexpr std::string_view kCrsUuid = "9dbb0f5a-c91d-11eb-9293-80e650222718";
constexpr std::string_view kProxyUuid = "9db9f25a-c91d-11eb-9293-80e650222718";

// zip_discard frees the archive without writing anything back and cannot fail, whereas zip_close
// can fail and leave the archive allocated.
struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

// An archive that does not open, a name that is not found and an incomplete read all give nullopt.
// An entry of zero bytes gives an empty string instead.
std::optional<std::string> read_part(const std::string& name) {
  int error = 0;
  std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(kPackage, ZIP_RDONLY, &error));
  if (!archive) return std::nullopt;
  zip_stat_t stat;
  if (zip_stat(archive.get(), name.c_str(), ZIP_FL_ENC_GUESS, &stat) != 0) return std::nullopt;
  // Declared after the archive so that it is destroyed first: an entry handle must not outlive the
  // archive it was opened from.
  std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen(archive.get(), name.c_str(), 0));
  if (!entry) return std::nullopt;
  std::string bytes(stat.size, '\0');
  // zip_fread returns -1 on error and a smaller count on a short read. The size is cast to the
  // signed type so that both compare as unequal to it.
  if (zip_fread(entry.get(), bytes.data(), bytes.size()) != static_cast<zip_int64_t>(stat.size)) {
    return std::nullopt;
  }
  return bytes;
}

// Uses EXPECT because GoogleTest's ASSERT macros need a function returning void. After a failure
// the test goes on with an empty string, so the deserializer's own result is reported as well.
std::string part(const std::string& name) {
  auto bytes = read_part(name);
  EXPECT_TRUE(bytes) << "cannot read " << name << " from " << kPackage;
  return bytes.value_or("");
}

// "LocalDepth3dCrs" with kCrsUuid gives
// "obj_LocalDepth3dCrs_9dbb0f5a-c91d-11eb-9293-80e650222718.xml".
std::string object_part(std::string_view type, std::string_view uuid) {
  return part("obj_" + std::string(type) + "_" + std::string(uuid) + ".xml");
}

TEST(PackageParts, ContentTypes) {
  const auto types = deserialize_content_types(part("[Content_Types].xml"));
  ASSERT_TRUE(types) << types.error().message;
  ASSERT_EQ(types->defaults.size(), 1u);
  // The checks below go by position, up to index 3, so a wrong count has to end the test here.
  ASSERT_EQ(types->overrides.size(), 7u);
  EXPECT_EQ(types->overrides[0].part_name, "/docProps/core.xml");
  EXPECT_EQ(types->overrides[0].content_type.object_type, std::nullopt);
  // The HDF5 proxy is an Energistics common part, not a RESQML one.
  EXPECT_EQ(types->overrides[1].content_type.mime, "application/x-eml+xml");
  EXPECT_EQ(types->overrides[1].content_type.object_type, std::nullopt);
  EXPECT_EQ(types->overrides[3].content_type.object_type, "obj_IjkGridRepresentation");
  // Part names in the content types start with a slash; the names used to look up archive entries
  // and the relationship targets below do not.
  EXPECT_EQ(types->overrides[3].part_name,
            "/obj_IjkGridRepresentation_" + std::string(kGridUuid) + ".xml");
}

TEST(PackageParts, GridRelationships) {
  const auto rels = deserialize_relationships(
      part("_rels/obj_IjkGridRepresentation_" + std::string(kGridUuid) + ".xml.rels"));
  ASSERT_TRUE(rels) << rels.error().message;
  ASSERT_EQ(rels->relationships.size(), 5u);
  EXPECT_EQ(rels->relationships[0].id.uuid()->to_string(), kCrsUuid);
  EXPECT_EQ(rels->relationships[0].target, "obj_LocalDepth3dCrs_" + std::string(kCrsUuid) + ".xml");

  const auto proxy_rels = deserialize_relationships(
      part("_rels/obj_EpcExternalPartReference_" + std::string(kProxyUuid) + ".xml.rels"));
  ASSERT_TRUE(proxy_rels) << proxy_rels.error().message;
  // The id takes one of several forms: a UUID as for the grid's CRS above, Hdf5File here, or Other
  // with its text, as for the package's own relationships below.
  EXPECT_EQ(proxy_rels->relationships[0].id, RelationshipId{RelationshipId::Hdf5File{}});
  EXPECT_EQ(proxy_rels->relationships[0].target, "tic_tac_toe.h5");

  const auto package_rels = deserialize_relationships(part("_rels/.rels"));
  ASSERT_TRUE(package_rels) << package_rels.error().message;
  EXPECT_EQ(package_rels->relationships[0].id,
            RelationshipId{RelationshipId::Other{"CoreProperties"}});
}

TEST(PackageParts, Grid) {
  const auto grid =
      deserialize_ijk_grid_representation(object_part("IjkGridRepresentation", kGridUuid));
  ASSERT_TRUE(grid) << grid.error().message;
  EXPECT_EQ(grid->citation.title, "ROOT");
  EXPECT_EQ(grid->citation.format, "bp:resqpy:1.0");
  EXPECT_EQ(grid->uuid.to_string(), kGridUuid);
  EXPECT_EQ(grid->represented_interpretation, std::nullopt);
  EXPECT_EQ(grid->ni, 3u);
  EXPECT_EQ(grid->nj, 3u);
  EXPECT_EQ(grid->nk, 1u);
  ASSERT_TRUE(grid->geometry);
  const auto& geometry = *grid->geometry;
  EXPECT_EQ(geometry.grid_is_righthanded, false);
  EXPECT_EQ(geometry.k_direction, "down");
  EXPECT_EQ(geometry.pillar_shape, "straight");
  EXPECT_EQ(geometry.local_crs.uuid.to_string(), kCrsUuid);
  EXPECT_EQ(geometry.local_crs.version_string, std::nullopt);
  // Only the reference to the points is checked, not their values. The proxy UUID below leads to
  // the proxy part, whose relationship names the HDF5 file.
  EXPECT_EQ(geometry.points.coordinates.path_in_hdf_file,
            "/RESQML/" + std::string(kGridUuid) + "/Points");
  EXPECT_EQ(geometry.points.coordinates.hdf_proxy.uuid.to_string(), kProxyUuid);
  // 3 x 3 cells have (3 + 1) x (3 + 1) = 16 pillars, while the cell flags below count 3 x 3 x 1 =
  // 9. The parentheses around ConstantArray keep the preprocessor from splitting the macro's
  // arguments at the comma inside the braces.
  EXPECT_EQ(geometry.pillar_geometry_is_defined,
            ConstantOrHdf5BooleanArray{(ConstantArray{true, 16})});
  EXPECT_EQ(geometry.cell_geometry_is_defined,
            Hdf5OrConstantBooleanArray{(ConstantArray{true, 9})});
  EXPECT_EQ(geometry.split_coordinate_lines, std::nullopt);
}

TEST(PackageParts, LocalDepthCrs) {
  const auto crs = deserialize_local_depth_3d_crs(object_part("LocalDepth3dCrs", kCrsUuid));
  ASSERT_TRUE(crs) << crs.error().message;
  EXPECT_EQ(crs->citation.title, "cell grid local CRS");
  EXPECT_EQ(crs->projected_axis_order, "easting northing");
  EXPECT_EQ(crs->vertical_uom, "m");
  EXPECT_TRUE(crs->z_increasing_downward);
  EXPECT_EQ(crs->projected_crs, ProjectedCrs{ProjectedUnknownCrs{"Unknown"}});
}

TEST(PackageParts, ContinuousProperties) {
  // Checks what the three properties have in common; the UUID in the failure message tells which
  // one did not parse.
  for (const std::string_view uuid :
       {"9dbc540a-c91d-11eb-9293-80e650222718", "9dbc568a-c91d-11eb-9293-80e650222718",
        "9dbc5798-c91d-11eb-9293-80e650222718"}) {
    const auto property = deserialize_continuous_property(object_part("ContinuousProperty", uuid));
    ASSERT_TRUE(property) << uuid << ": " << property.error().message;
    EXPECT_EQ(property->uuid.to_string(), uuid);
    EXPECT_EQ(property->count, 1u);
    EXPECT_EQ(property->indexable_element, "cells");
    EXPECT_EQ(property->supporting_representation.uuid.to_string(), kGridUuid);
    EXPECT_EQ(property->property_kind.kind, "cell length");
    EXPECT_EQ(property->uom, "m");
    ASSERT_EQ(property->patch_of_values.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<DoubleConstantArray>(property->patch_of_values[0].values));
  }
  const auto dz = deserialize_continuous_property(
      object_part("ContinuousProperty", "9dbc540a-c91d-11eb-9293-80e650222718"));
  ASSERT_TRUE(dz);
  EXPECT_EQ(dz->citation.title, "DZ");
  EXPECT_EQ(dz->minimum_value, std::vector<double>{1.0});
  // One value, 1.0, repeated for the grid's 9 cells, so this property needs no HDF5 array.
  EXPECT_EQ(dz->patch_of_values[0].values, ValueArray{(DoubleConstantArray{1.0, 9})});
}

TEST(PackageParts, HdfProxy) {
  const auto proxy =
      deserialize_epc_external_part_reference(object_part("EpcExternalPartReference", kProxyUuid));
  ASSERT_TRUE(proxy) << proxy.error().message;
  EXPECT_EQ(proxy->citation.title, "Hdf Proxy");
  // The same UUID that the grid's points give as their proxy.
  EXPECT_EQ(proxy->uuid.to_string(), kProxyUuid);
}

}  // namespace
}  // namespace kel_parsers::resqml
