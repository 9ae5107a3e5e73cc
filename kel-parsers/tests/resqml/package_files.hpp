// Small RESQML packages written by the tests: XML parts built here, the archive written through
// libzip and the arrays through the HDF5 library.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "raw_zip.hpp"

namespace kel_parsers::resqml::test {

inline constexpr std::string_view kGridUuid = "aaaaaaaa-0000-0000-0000-000000000001";
inline constexpr std::string_view kCrsUuid = "aaaaaaaa-0000-0000-0000-000000000002";
inline constexpr std::string_view kProxyUuid = "aaaaaaaa-0000-0000-0000-000000000003";

// Fails the test when libzip cannot write the archive. `method` is a ZIP compression method
// number libzip can write (0 stored, 8 Deflate, 12 bzip2); -1 leaves the choice to libzip.
void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries,
               int method = -1);

// Writes raw_zip_archive(entries); fails the test when the file cannot be written.
void write_raw_zip(const std::filesystem::path& path, const std::vector<RawZipEntry>& entries);

// Every entry of an archive, in the central directory's order, decompressed by libzip.
std::vector<ZipEntry> read_zip(const std::filesystem::path& path);

using DatasetValues =
    std::variant<std::vector<double>, std::vector<std::int64_t>, std::vector<std::int32_t>,
                 std::vector<std::uint8_t>, std::vector<std::string>>;
struct Dataset {
  std::string path;  // groups on the way are created
  std::vector<std::uint64_t> shape;
  DatasetValues values;
};
void write_hdf5(const std::filesystem::path& path, const std::vector<Dataset>& datasets);

// A chunk written as stored, its filters already applied (or not) by the test; without bytes, the
// chunk the library wrote from the dataset's values.
struct StoredChunk {
  std::vector<std::uint64_t> offset;  // of its first element
  std::optional<std::string> bytes;
  // The size the chunk index gives it, where the test makes the index lie about its bytes.
  std::optional<std::uint32_t> listed_bytes = std::nullopt;
  // The address the chunk index gives it, where the test makes the index lie about where it is.
  std::optional<std::uint64_t> listed_address = std::nullopt;
};
// Filters that pack integers, set up as the library's own calls set them: n-bit over the stored
// type as it is (which stores full-width integers unchanged) or narrowed to 16 bits, and
// scale-offset finding the bits of each chunk itself.
enum class Packing { none, nbit, narrowed_nbit, scale_offset };
// A chunked dataset declared in a file but never written, or written only in the chunks given as
// stored: the library keeps no other chunk of it, so a file of a few kilobytes can declare
// gigabytes, which read as fill values.
// WideInteger: a 32-bit integer in an element two gibibytes wide, as a damaged datatype message
// can declare one.
enum class StoredType { Float64, Int64, Int32, UInt8, WideInteger };
struct DeclaredDataset {
  std::string path;  // groups on the way are created
  std::vector<std::uint64_t> shape;
  StoredType type = StoredType::Float64;
  std::vector<std::uint64_t> chunk;  // the shape's rank; each within the shape
  bool deflate = false;
  std::vector<StoredChunk> stored_chunks = {};
  Packing packing = Packing::none;
  // All of the dataset's values in row-major order, written through the library and its filters
  // before the stored chunks; none for a dataset written only as stored.
  std::vector<double> values = {};
};
// Adds the datasets to the existing file.
void declare_hdf5_datasets(const std::filesystem::path& path,
                           const std::vector<DeclaredDataset>& datasets);
// A whole dataset of 64-bit floats as the HDF5 library reads it, in row-major order.
std::vector<double> read_hdf5_doubles(const std::filesystem::path& path,
                                      const std::string& dataset);

// The public sample package: a 3 x 3 x 1 grid written by resqpy, its local CRS without offsets
// or rotation and counting z downward.
inline constexpr std::string_view kSampleFolder = "../shared/testdata/resqml";
inline constexpr std::string_view kSampleFile = "tic_tac_toe.epc";
inline constexpr std::string_view kSampleGridUuid = "9dbb079e-c91d-11eb-9293-80e650222718";
// The sample grid's nodes in node order, read straight from its HDF5 file and placed as its
// local CRS says: x and y as stored, z turned up.
std::vector<std::array<double, 3>> sample_grid_nodes();

// One object part of a package: its object type (without "obj_"), UUID, XML and the ids of its
// relationships ("_" + UUID, a UUID, or "Hdf5File").
struct ObjectPart {
  std::string type;
  std::string uuid;
  std::string xml;
  std::vector<std::string> relationship_ids;
};

std::string part_name(const ObjectPart& part);  // "obj_<type>_<uuid>.xml"
std::string content_types(const std::vector<std::pair<std::string, std::string>>& overrides);
std::string relationships(const std::vector<std::string>& ids);
std::string resqml_content_type(std::string_view type);

// The parts' archive entries with their content types and relationship parts, plus `extra`.
// With a `part_folder` ("objects/") the parts lie in it and their relationship parts where the
// packaging conventions put them ("objects/_rels/<part>.rels"); a part without relationship ids
// gets no relationship part.
std::vector<ZipEntry> package_entries(const std::vector<ObjectPart>& parts,
                                      const std::vector<ZipEntry>& extra = {},
                                      std::string_view part_folder = {});

// Writes <stem>.epc with the parts (and `extra` entries) and <stem>.h5 with the datasets.
void write_package(const std::filesystem::path& folder, const std::string& stem,
                   const std::vector<ObjectPart>& parts, const std::vector<Dataset>& datasets,
                   const std::vector<ZipEntry>& extra = {}, std::string_view part_folder = {});

// XML of the objects, written as RESQML 2.0.1 writers do.
std::string hdf5_array_xml(std::string_view tag, std::string_view type, std::string_view path,
                           std::optional<std::int64_t> null_value = std::nullopt);

struct GridXml {
  std::string uuid = std::string(kGridUuid);
  std::string title = "grid";
  std::uint64_t ni = 1, nj = 1, nk = 1;
  std::optional<bool> right_handed = false;
  std::string points_path = "/g/Points";
  std::optional<std::string> cell_flags_path;  // else no CellGeometryIsDefined
  std::uint64_t pillar_count = 4;
  std::string crs_uuid = std::string(kCrsUuid);
  // How many split coordinate lines; their arrays at /g/PillarIndices, /g/Elements and
  // /g/CumulativeLength.
  std::uint64_t split_lines = 0;
  std::optional<std::uint64_t> k_gaps{};  // a KGaps count, its flags at /g/GapAfterLayer
};
std::string grid_xml(const GridXml& grid);
// The grid as a parametric grid is written: its points given by parameters along the pillars,
// with no Coordinates.
std::string parametric_grid_xml(const GridXml& grid);

std::string continuous_property_xml(std::string_view uuid, std::string_view title,
                                    std::string_view values_path,
                                    std::string_view type = "resqml2:DoubleHdf5Array");
std::string categorical_property_xml(std::string_view uuid, std::string_view title,
                                     std::string_view values_path,
                                     std::optional<std::int64_t> null_value,
                                     std::string_view lookup_uuid);
// An integer property without lookup, as RESQML 2.0.1 writes ACTIVE flags and cell indices.
std::string discrete_property_xml(std::string_view uuid, std::string_view title,
                                  std::string_view values_path,
                                  std::optional<std::int64_t> null_value);
// A property of a kind this reader does not import (a comment property: texts per cell).
std::string comment_property_xml(std::string_view uuid, std::string_view title);
std::string string_table_xml(std::string_view uuid,
                             const std::vector<std::pair<std::int64_t, std::string>>& entries);
// Where a local CRS puts its origin and how it turns its axes; the rotation as written, with
// its unit attribute when `rotation_uom` is given.
struct CrsPlacement {
  double x_offset = 0, y_offset = 0, z_offset = 0;
  std::string rotation = "0";
  std::optional<std::string> rotation_uom = "dega";
  bool z_increasing_downward = true;
};
std::string depth_crs_xml(std::string_view uuid, std::uint16_t epsg,
                          const CrsPlacement& placement = {});
std::string time_crs_xml(std::string_view uuid, std::uint16_t epsg);
std::string pillar_sub_representation_xml(std::string_view uuid, std::string_view indices_path);
std::string interpretation_xml(std::string_view uuid);

}  // namespace kel_parsers::resqml::test
