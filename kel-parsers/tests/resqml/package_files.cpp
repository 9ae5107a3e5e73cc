// Test packages: hand-written XML parts, archives through libzip, arrays through HDF5.
#include "package_files.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <hdf5.h>
#include <zip.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <type_traits>

namespace kel_parsers::resqml::test {
namespace {

// The title goes in unescaped, so callers must pass text that is already valid inside XML. The
// other fields are constants, which keeps the output the same from run to run.
std::string citation(std::string_view title) {
  return "<eml:Citation><eml:Title>" + std::string(title) +
         "</eml:Title><eml:Originator>test</eml:Originator><eml:Creation>2024-01-01T00:00:00Z"
         "</eml:Creation><eml:Format>test</eml:Format></eml:Citation>";
}

// The content type comes from resqml_content_type, the same function package_entries uses for its
// overrides, so a reference and the part it points to carry the same text. The uuid has to match
// the target object's own; the title "ref" identifies nothing.
std::string reference(std::string_view tag, std::string_view type, std::string_view uuid) {
  const std::string name(tag);
  return "<resqml2:" + name + "><eml:ContentType>" + resqml_content_type(type) +
         "</eml:ContentType><eml:Title>ref</eml:Title><eml:UUID>" + std::string(uuid) +
         "</eml:UUID></resqml2:" + name + ">";
}

// Declares the resqml2, eml and xsi prefixes once on the root, which is why the fragments built by
// the other helpers can use them without declaring them. `members` is inserted verbatim, so its
// elements must be well formed and already in the wanted order.
std::string object(std::string_view root, std::string_view uuid, std::string_view members) {
  const std::string name(root);
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><resqml2:" + name +
         " xmlns:resqml2=\"http://www.energistics.org/energyml/data/resqmlv2\""
         " xmlns:eml=\"http://www.energistics.org/energyml/data/commonv2\""
         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" schemaVersion=\"2.0\" uuid=\"" +
         std::string(uuid) + "\">" + std::string(members) + "</resqml2:" + name + ">";
}

// Types on disk are fixed to little-endian whatever the host is. HDF5 converts between these and
// the matching memory_type when writing. A type outside the four gives -1, an invalid id with
// which the dataset can't be created.
template <typename T>
hid_t file_type() {
  if constexpr (std::is_same_v<T, double>) return H5T_IEEE_F64LE;
  if constexpr (std::is_same_v<T, std::int64_t>) return H5T_STD_I64LE;
  if constexpr (std::is_same_v<T, std::int32_t>) return H5T_STD_I32LE;
  if constexpr (std::is_same_v<T, std::uint8_t>) return H5T_STD_U8LE;
  return -1;
}

// Describes the elements as they lie in the C++ vector, in the host's byte order. The two
// functions must cover the same types.
template <typename T>
hid_t memory_type() {
  if constexpr (std::is_same_v<T, double>) return H5T_NATIVE_DOUBLE;
  if constexpr (std::is_same_v<T, std::int64_t>) return H5T_NATIVE_INT64;
  if constexpr (std::is_same_v<T, std::int32_t>) return H5T_NATIVE_INT32;
  if constexpr (std::is_same_v<T, std::uint8_t>) return H5T_NATIVE_UINT8;
  return -1;
}

// The product of the shape must equal the number of values: the write covers the whole extent and
// takes that many elements from the vector. A shape of {2, 3}, for example, reads six.
void write_dataset(hid_t file, const Dataset& dataset) {
  std::vector<hsize_t> dims(dataset.shape.begin(), dataset.shape.end());
  const hid_t space = H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
  const hid_t links = H5Pcreate(H5P_LINK_CREATE);
  // Lets a path such as /g/Elements create the group /g on the way. Without it the creation would
  // fail unless the group already existed.
  H5Pset_create_intermediate_group(links, 1);
  std::visit(
      [&](const auto& values) {
        using T = typename std::decay_t<decltype(values)>::value_type;
        // Strings need their own branch because HDF5 takes variable-length text as an array of
        // char pointers, not as std::string objects.
        if constexpr (std::is_same_v<T, std::string>) {
          const hid_t type = H5Tcopy(H5T_C_S1);
          H5Tset_size(type, H5T_VARIABLE);
          std::vector<const char*> texts;
          // The pointers borrow from the strings in `dataset`, which stay alive and unchanged
          // until the write is done. Each text ends at its first null character.
          for (const auto& text : values) texts.push_back(text.c_str());
          const hid_t set =
              H5Dcreate2(file, dataset.path.c_str(), type, space, links, H5P_DEFAULT, H5P_DEFAULT);
          // A failed assertion returns from the lambda only, so the property list and the
          // dataspace below are still closed.
          ASSERT_GE(set, 0) << dataset.path;
          H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, texts.data());
          H5Dclose(set);
          H5Tclose(type);
        } else {
          const hid_t set = H5Dcreate2(file, dataset.path.c_str(), file_type<T>(), space, links,
                                       H5P_DEFAULT, H5P_DEFAULT);
          ASSERT_GE(set, 0) << dataset.path;
          EXPECT_GE(H5Dwrite(set, memory_type<T>(), H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()),
                    0);
          H5Dclose(set);
        }
      },
      dataset.values);
  H5Pclose(links);
  H5Sclose(space);
}

// Makes the entry of the chunk stored at `address` in the chunk index of the file at `path` list
// `listed` bytes where it lists `stored`, at `listed_address`. Files of the library's default
// format index chunks in a version-1 B-tree, whose nodes hold a key before each chunk's address:
// the chunk's size (4 bytes), its filter mask (4) and its offset, an 8-byte coordinate for each of
// the `rank` dimensions and one for the element.
void relist_chunk(const std::filesystem::path& path, std::size_t rank, haddr_t address,
                  std::uint32_t stored, std::uint32_t listed, std::uint64_t listed_address) {
  // Lowest byte first, as HDF5 encodes its metadata: 300 in 4 bytes becomes 2C 01 00 00.
  const auto little_endian = [](std::uint64_t value, std::size_t bytes) {
    std::string encoded(bytes, '\0');
    for (std::size_t n = 0; n < bytes; ++n) encoded[n] = static_cast<char>(value >> (8 * n));
    return encoded;
  };
  std::string bytes;
  {
    // The inner scope closes the input before the same path is opened again for writing.
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Distance from the start of a key to the chunk address after it. For rank 3 it is 8 + 8 * 4 =
  // 40 bytes, with the chunk's size in the first four.
  const std::size_t key_bytes = 8 + 8 * (rank + 1);
  const std::string child = little_endian(address, 8);
  const std::string size = little_endian(stored, 4);
  std::vector<std::size_t> keys;
  // Starting at key_bytes means a match always has room for a whole key before it, so the
  // subtraction below can't wrap. Going on from at + 1 finds matches at any alignment.
  for (auto at = bytes.find(child, key_bytes); at != std::string::npos;
       at = bytes.find(child, at + 1)) {
    // The eight address bytes may also turn up in array data or other metadata, so a match counts
    // only if the stored size stands where the key would begin.
    if (bytes.compare(at - key_bytes, 4, size) == 0) keys.push_back(at - key_bytes);
  }
  // With no match there is nothing to change, and with several the right one is unknown, so the
  // file is left as it was.
  ASSERT_EQ(keys.size(), 1u) << "the index entry of the chunk at " << address;
  // Both replacements keep the length, so every other offset in the file still holds. A value that
  // is not meant to change arrives here equal to the old one and is rewritten as it was.
  bytes.replace(keys.front(), 4, little_endian(listed, 4));
  bytes.replace(keys.front() + key_bytes, 8, little_endian(listed_address, 8));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

}  // namespace

// A negative `method` leaves the choice of compression to libzip; otherwise each entry is stored
// with the given method at its default level, which is what the final 0 asks for.
void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries,
               int method) {
  int error = 0;
  // ZIP_TRUNCATE drops whatever an existing archive at this path held, so the result has just the
  // given entries.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << "zip_open " << error;
  // libzip reads the buffers when the archive is closed; `entries` outlives that.
  for (const auto& entry : entries) {
    // The last argument tells libzip not to free the buffer, which still belongs to `entries`.
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    ASSERT_NE(source, nullptr);
    // Without an overwrite flag libzip refuses a name that is already in the archive, so duplicate
    // names in `entries` fail the assertion below.
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << entry.name;
    if (method >= 0) {
      ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0), 0)
          << zip_strerror(archive);
    }
  }
  // Closing is the step that compresses and writes the file; errors from writing show up here and
  // not in the loop.
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

// Writes the bytes from raw_zip_archive as they are, without libzip, so its checks on names, sizes
// and methods don't apply.
void write_raw_zip(const std::filesystem::path& path, const std::vector<RawZipEntry>& entries) {
  const std::string archive = raw_zip_archive(entries);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
  ASSERT_TRUE(out.good()) << path;
}

// Gives the entries in archive order with their contents decompressed. A failure to open the
// archive or an entry is recorded as a test failure and yields an empty list, so callers should
// check the size before indexing.
std::vector<ZipEntry> read_zip(const std::filesystem::path& path) {
  int error = 0;
  // zip_discard closes the archive without writing, which suits a read-only one. Each entry's
  // handle is declared inside the loop and is therefore closed before the archive.
  std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open(path.c_str(), ZIP_RDONLY, &error),
                                                         &zip_discard);
  EXPECT_NE(archive, nullptr) << path;
  if (!archive) return {};
  std::vector<ZipEntry> entries;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t n = 0; n < count; ++n) {
    const auto index = static_cast<zip_uint64_t>(n);
    zip_stat_t stat;
    EXPECT_EQ(zip_stat_index(archive.get(), index, 0, &stat), 0);
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(
        zip_fopen_index(archive.get(), index, 0), &zip_fclose);
    EXPECT_NE(file, nullptr) << stat.name;
    if (!file) return {};
    // `stat.size` is the uncompressed size, so a single read is expected to return the whole
    // entry.
    std::string bytes(stat.size, '\0');
    EXPECT_EQ(zip_fread(file.get(), bytes.data(), bytes.size()),
              static_cast<zip_int64_t>(bytes.size()));
    entries.push_back({stat.name, std::move(bytes)});
  }
  return entries;
}

// Returns the elements flattened in row-major order, the last dimension running fastest, and
// converts them to double if they are stored as another numeric type. If the file or dataset can't
// be opened, the test is marked failed and the result is empty.
std::vector<double> read_hdf5_doubles(const std::filesystem::path& path,
                                      const std::string& dataset) {
  std::vector<double> values;
  const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  EXPECT_GE(file, 0) << path;
  if (file < 0) return values;
  const hid_t set = H5Dopen2(file, dataset.c_str(), H5P_DEFAULT);
  EXPECT_GE(set, 0) << dataset;
  if (set >= 0) {
    const hid_t space = H5Dget_space(set);
    // The number of points is the product of the dimensions, so a 2 x 3 dataset gives 6 values.
    values.resize(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
    EXPECT_GE(H5Dread(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), 0);
    H5Sclose(space);
    H5Dclose(set);
  }
  H5Fclose(file);
  return values;
}

std::vector<std::array<double, 3>> sample_grid_nodes() {
  const auto values = read_hdf5_doubles(std::filesystem::path(kSampleFolder) / "tic_tac_toe.h5",
                                        "/RESQML/" + std::string(kSampleGridUuid) + "/Points");
  // 4 x 4 pillars of 2 nodes each, the triples in node order (I fastest, then J, then K).
  EXPECT_EQ(values.size(), 4u * 4u * 2u * 3u);
  std::vector<std::array<double, 3>> nodes;
  // Comparing n + 2 with the size, instead of subtracting from it, keeps an empty result from
  // wrapping around. An incomplete triple at the end is left out. The expected 96 values give 32
  // nodes.
  for (std::size_t n = 0; n + 2 < values.size(); n += 3) {
    // The sign of the third coordinate is turned: a stored 100 comes back as -100.
    nodes.push_back({values[n], values[n + 1], -values[n + 2]});
  }
  return nodes;
}

// Replaces any file at `path`. An empty list still gives a valid HDF5 file, just without datasets.
// A dataset that can't be created fails the test, but the loop goes on and the file is closed.
void write_hdf5(const std::filesystem::path& path, const std::vector<Dataset>& datasets) {
  const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  ASSERT_GE(file, 0) << path;
  for (const auto& dataset : datasets) write_dataset(file, dataset);
  H5Fclose(file);
}

// Adds chunked datasets to an HDF5 file that must already exist, such as one from write_hdf5. It
// works in two passes: the library first writes the datasets and their chunks, then, with the file
// closed, relist_chunk edits the index entries that should list another size or address.
void declare_hdf5_datasets(const std::filesystem::path& path,
                           const std::vector<DeclaredDataset>& datasets) {
  // With nothing to add, the file is not even opened, so it need not exist.
  if (datasets.empty()) return;
  const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  ASSERT_GE(file, 0) << path;
  // The true address and size serve to find the index entry; the listed pair is what it will hold
  // afterwards.
  struct Listing {
    std::size_t rank;
    haddr_t address;
    std::uint32_t stored;
    std::uint32_t listed;
    std::uint64_t listed_address;
  };
  std::vector<Listing> listings;  // made once the library has written the file
  for (const auto& dataset : datasets) {
    const std::vector<hsize_t> dims(dataset.shape.begin(), dataset.shape.end());
    const std::vector<hsize_t> chunk(dataset.chunk.begin(), dataset.chunk.end());
    const hid_t space = H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
    const hid_t links = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(links, 1);
    const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
    // A chunked layout is what HDF5 requires for filters and for direct chunk writes. The chunk
    // must have as many dimensions as the shape.
    EXPECT_GE(H5Pset_chunk(creation, static_cast<int>(chunk.size()), chunk.data()), 0);
    if (dataset.deflate) {
      EXPECT_GE(H5Pset_deflate(creation, 6), 0);
    }
    // The library's predefined types can't be modified, so a copy is made for the size and
    // precision changes below. WideInteger shares the last branch with the 32-bit integers and is
    // widened next.
    const hid_t type = H5Tcopy(dataset.type == StoredType::Float64 ? H5T_IEEE_F64LE
                               : dataset.type == StoredType::Int64 ? H5T_STD_I64LE
                               : dataset.type == StoredType::UInt8 ? H5T_STD_U8LE
                                                                   : H5T_STD_I32LE);
    // Makes one element 2,147,483,648 bytes wide. The shift is done in std::size_t because 1 << 31
    // does not fit a 32-bit int.
    if (dataset.type == StoredType::WideInteger) {
      EXPECT_GE(H5Tset_size(type, std::size_t{1} << 31), 0);
    }
    switch (dataset.packing) {
      case Packing::none:
        break;
      // Cuts the significant bits to 16 while the element keeps its size, then falls through to
      // add the filter. The n-bit filter drops the unused bits, so a 4-byte integer takes 2 bytes
      // in the chunk. The precision must be set before the dataset is created, as its type is
      // fixed from then on.
      case Packing::narrowed_nbit:
        EXPECT_GE(H5Tset_precision(type, 16), 0);
        [[fallthrough]];
      case Packing::nbit:
        EXPECT_GE(H5Pset_nbit(creation), 0);
        break;
      // Integer mode with the default bit count: the library works out for each chunk how many
      // bits its range of values needs.
      case Packing::scale_offset:
        EXPECT_GE(H5Pset_scaleoffset(creation, H5Z_SO_INT, H5Z_SO_INT_MINBITS_DEFAULT), 0);
        break;
    }
    const hid_t set =
        H5Dcreate2(file, dataset.path.c_str(), type, space, links, creation, H5P_DEFAULT);
    H5Tclose(type);
    EXPECT_GE(set, 0) << dataset.path;
    // Values are given as doubles for any stored type and HDF5 converts them. There must be one
    // for each element of the shape. With no values nothing is written here, and the chunks stay
    // unallocated.
    if (!dataset.values.empty()) {
      EXPECT_GE(
          H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, dataset.values.data()), 0)
          << dataset.path;
    }
    // These bytes bypass the filters. The mask 0 says that every filter has been applied, so
    // readers will run the bytes through the whole pipeline in reverse. The offset counts elements
    // and must lie on a chunk boundary. Coming after the write above, a chunk given here replaces
    // the one made from the values.
    for (const auto& stored : dataset.stored_chunks) {
      const std::vector<hsize_t> offset(stored.offset.begin(), stored.offset.end());
      if (stored.bytes) {
        EXPECT_GE(H5Dwrite_chunk(set, H5P_DEFAULT, 0, offset.data(), stored.bytes->size(),
                                 stored.bytes->data()),
                  0)
            << dataset.path;
      }
    }
    // The chunks are on disk, at the addresses and sizes the index gives them.
    EXPECT_GE(H5Dflush(set), 0) << dataset.path;
    // A chunk may be relisted without bytes of its own, provided the values above have written it.
    // Addresses are collected while the dataset is open, since the library has to look them up.
    for (const auto& stored : dataset.stored_chunks) {
      if (!stored.listed_bytes && !stored.listed_address) continue;
      const std::vector<hsize_t> offset(stored.offset.begin(), stored.offset.end());
      haddr_t address = HADDR_UNDEF;
      hsize_t size = 0;
      EXPECT_GE(H5Dget_chunk_info_by_coord(set, offset.data(), nullptr, &address, &size), 0);
      // Whatever is not given keeps its true value. For a 120-byte chunk with only listed_bytes =
      // 500, the entry will list 500 bytes at the unchanged address.
      listings.push_back({offset.size(), address, static_cast<std::uint32_t>(size),
                          stored.listed_bytes.value_or(static_cast<std::uint32_t>(size)),
                          stored.listed_address.value_or(address)});
    }
    if (set >= 0) H5Dclose(set);
    H5Tclose(type);
    H5Pclose(creation);
    H5Pclose(links);
    H5Sclose(space);
  }
  // The file must be closed before the index is edited: relist_chunk reads and rewrites it as
  // plain bytes, and the library could still hold metadata in its cache.
  H5Fclose(file);
  for (const Listing& listing : listings) {
    relist_chunk(path, listing.rank, listing.address, listing.stored, listing.listed,
                 listing.listed_address);
  }
}

// For type LocalDepth3dCrs the name is obj_LocalDepth3dCrs_, the uuid and .xml. package_entries
// derives the entry, its override and its .rels name from this one function, so they stay in step.
std::string part_name(const ObjectPart& part) {
  return "obj_" + part.type + "_" + part.uuid + ".xml";
}

std::string resqml_content_type(std::string_view type) {
  return "application/x-resqml+xml;version=2.0;type=obj_" + std::string(type);
}

// Each pair is a part name, with its leading slash, and a content type. The default for the rels
// extension covers the relationship parts, which therefore need no override.
std::string content_types(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>";
  for (const auto& [name, type] : overrides) {
    xml += "<Override PartName=\"" + name + "\" ContentType=\"" + type + "\"/>";
  }
  return xml + "</Types>";
}

// Only the Id differs between the relationships; target and type are fixed placeholders. An empty
// list gives a valid part without relationships.
std::string relationships(const std::vector<std::string>& ids) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto& id : ids) {
    xml += "<Relationship Id=\"" + id + "\" Target=\"t.xml\" Type=\"http://x/destinationObject\"/>";
  }
  return xml + "</Relationships>";
}

// The order is the content types, then each object followed by its relationships, then `extra`.
// The extra entries go in untouched and get no override, so a caller can add arbitrary files to
// the package.
std::vector<ZipEntry> package_entries(const std::vector<ObjectPart>& parts,
                                      const std::vector<ZipEntry>& extra,
                                      std::string_view part_folder) {
  std::vector<std::pair<std::string, std::string>> overrides;
  std::vector<ZipEntry> entries;
  const std::string folder(part_folder);
  for (const auto& part : parts) {
    // Part names in the content types start with a slash while the ZIP entry names do not.
    // `part_folder` is used as a plain prefix and must end in a slash if it is not empty.
    overrides.emplace_back("/" + folder + part_name(part), resqml_content_type(part.type));
    entries.push_back({folder + part_name(part), part.xml});
    // In the root folder every object gets a .rels part, even an empty one; in a subfolder only
    // objects with relationships do. The part sits in _rels beside its object: a/x.xml has
    // a/_rels/x.xml.rels.
    if (folder.empty() || !part.relationship_ids.empty()) {
      entries.push_back(
          {folder + "_rels/" + part_name(part) + ".rels", relationships(part.relationship_ids)});
    }
  }
  // Inserted last, because the list of overrides is complete only after the loop, but placed first
  // in the archive.
  entries.insert(entries.begin(), ZipEntry{"[Content_Types].xml", content_types(overrides)});
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

// Puts the .epc and .h5 files side by side under the same stem. The folder must already exist.
// Paths named in the XML are not checked against `datasets`, so the caller has to keep the two in
// agreement.
void write_package(const std::filesystem::path& folder, const std::string& stem,
                   const std::vector<ObjectPart>& parts, const std::vector<Dataset>& datasets,
                   const std::vector<ZipEntry>& extra, std::string_view part_folder) {
  write_zip(folder / (stem + ".epc"), package_entries(parts, extra, part_folder));
  write_hdf5(folder / (stem + ".h5"), datasets);
}

// Every array points to the one proxy, kProxyUuid, and names its dataset only by path. The null
// value is optional and comes before the values; without one the element is left out altogether.
std::string hdf5_array_xml(std::string_view tag, std::string_view type, std::string_view path,
                           std::optional<std::int64_t> null_value) {
  const std::string name(tag);
  std::string xml = "<resqml2:" + name + " xsi:type=\"" + std::string(type) + "\">";
  if (null_value)
    xml += "<resqml2:NullValue>" + std::to_string(*null_value) + "</resqml2:NullValue>";
  return xml + "<resqml2:Values><eml:PathInHdfFile>" + std::string(path) + "</eml:PathInHdfFile>" +
         reference("HdfProxy", "EpcExternalPartReference", kProxyUuid) +
         "</resqml2:Values></resqml2:" + name + ">";
}

std::string grid_xml(const GridXml& grid) {
  std::string geometry = "<resqml2:Geometry>";
  // Three cases: unset omits the element, while true and false are both written out.
  if (grid.right_handed) {
    geometry += std::string("<resqml2:GridIsRighthanded>") +
                (*grid.right_handed ? "true" : "false") + "</resqml2:GridIsRighthanded>";
  }
  geometry += reference("LocalCrs", "LocalDepth3dCrs", grid.crs_uuid);
  geometry +=
      "<resqml2:Points xsi:type=\"resqml2:Point3dHdf5Array\"><resqml2:Coordinates>"
      "<eml:PathInHdfFile>" +
      grid.points_path + "</eml:PathInHdfFile>" +
      reference("HdfProxy", "EpcExternalPartReference", kProxyUuid) +
      "</resqml2:Coordinates></resqml2:Points>";
  // A constant array marks all pillars as defined, so no dataset is needed for them.
  // `pillar_count` is taken as given and not derived from ni and nj; a grid of 3 x 3 columns has 4
  // * 4 = 16 pillars.
  geometry +=
      "<resqml2:KDirection>down</resqml2:KDirection>"
      "<resqml2:PillarGeometryIsDefined xsi:type=\"resqml2:BooleanConstantArray\">"
      "<resqml2:Value>true</resqml2:Value><resqml2:Count>" +
      std::to_string(grid.pillar_count) +
      "</resqml2:Count></resqml2:PillarGeometryIsDefined>"
      "<resqml2:PillarShape>straight</resqml2:PillarShape>";
  if (grid.cell_flags_path) {
    geometry +=
        hdf5_array_xml("CellGeometryIsDefined", "resqml2:BooleanHdf5Array", *grid.cell_flags_path);
  }
  // The three paths are fixed, so a grid with split lines needs datasets at exactly these places
  // in its HDF5 file. `split_lines` is the number of lines, not of columns they serve.
  if (grid.split_lines > 0) {
    geometry +=
        "<resqml2:SplitCoordinateLines><resqml2:Count>" + std::to_string(grid.split_lines) +
        "</resqml2:Count>" +
        hdf5_array_xml("PillarIndices", "resqml2:IntegerHdf5Array", "/g/PillarIndices") +
        "<resqml2:ColumnsPerSplitCoordinateLine>" +
        hdf5_array_xml("Elements", "resqml2:IntegerHdf5Array", "/g/Elements") +
        hdf5_array_xml("CumulativeLength", "resqml2:IntegerHdf5Array", "/g/CumulativeLength") +
        "</resqml2:ColumnsPerSplitCoordinateLine></resqml2:SplitCoordinateLines>";
  }
  geometry += "</resqml2:Geometry>";
  std::string k_gaps;
  // Tests whether a count is present, not its value: a count of 0 still writes the element, unlike
  // split_lines. The flags are expected at /g/GapAfterLayer.
  if (grid.k_gaps) {
    k_gaps = "<resqml2:KGaps><resqml2:Count>" + std::to_string(*grid.k_gaps) + "</resqml2:Count>" +
             hdf5_array_xml("GapAfterLayer", "resqml2:BooleanHdf5Array", "/g/GapAfterLayer") +
             "</resqml2:KGaps>";
  }
  return object("IjkGridRepresentation", grid.uuid,
                citation(grid.title) + "<resqml2:Ni>" + std::to_string(grid.ni) +
                    "</resqml2:Ni><resqml2:Nj>" + std::to_string(grid.nj) +
                    "</resqml2:Nj><resqml2:Nk>" + std::to_string(grid.nk) + "</resqml2:Nk>" +
                    k_gaps + geometry);
}

// Builds the usual grid and swaps its point coordinates for a reference to /g/Parameters, leaving
// the rest as grid_xml wrote it.
std::string parametric_grid_xml(const GridXml& grid) {
  std::string xml = grid_xml(grid);
  constexpr std::string_view kEnd = "</resqml2:Coordinates>";
  const auto begin = xml.find("<resqml2:Coordinates>");
  // Adding the tag's length moves the end past the closing tag, so the whole element is replaced.
  // The searches rely on grid_xml writing these tags exactly so; if they change there, they must
  // change here.
  const auto end = xml.find(kEnd) + kEnd.size();
  return xml.replace(begin, end - begin,
                     "<resqml2:Parameters><eml:PathInHdfFile>/g/Parameters</eml:PathInHdfFile>" +
                         reference("HdfProxy", "EpcExternalPartReference", kProxyUuid) +
                         "</resqml2:Parameters>");
}

namespace {
// The start shared by all property kinds. Each is attached to kGridUuid, so a package using these
// properties needs its grid under that uuid.
std::string property_head(std::string_view title) {
  return citation(title) +
         "<resqml2:Count>1</resqml2:Count><resqml2:IndexableElement>cells"
         "</resqml2:IndexableElement>" +
         reference("SupportingRepresentation", "IjkGridRepresentation", kGridUuid) +
         "<resqml2:PropertyKind xsi:type=\"resqml2:StandardPropertyKind\"><resqml2:Kind>porosity"
         "</resqml2:Kind></resqml2:PropertyKind>";
}

std::string patch(std::string_view type, std::string_view path,
                  std::optional<std::int64_t> null_value) {
  return "<resqml2:PatchOfValues><resqml2:RepresentationPatchIndex>0"
         "</resqml2:RepresentationPatchIndex>" +
         hdf5_array_xml("Values", type, path, null_value) + "</resqml2:PatchOfValues>";
}

std::string crs_members(std::uint16_t epsg, const CrsPlacement& placement = {}) {
  // The attribute brings its own leading space, so an absent unit leaves a plain start tag and a
  // present one gives, for example, ArealRotation uom="dega".
  const std::string uom =
      placement.rotation_uom ? " uom=\"" + *placement.rotation_uom + "\"" : std::string();
  return fmt::format(
      "<resqml2:XOffset>{}</resqml2:XOffset><resqml2:YOffset>{}</resqml2:YOffset>"
      "<resqml2:ZOffset>{}</resqml2:ZOffset><resqml2:ArealRotation{}>{}</resqml2:ArealRotation>"
      "<resqml2:ProjectedAxisOrder>easting northing</resqml2:ProjectedAxisOrder>"
      "<resqml2:ProjectedUom>m</resqml2:ProjectedUom><resqml2:VerticalUom>m</resqml2:VerticalUom>"
      "<resqml2:ZIncreasingDownward>{}</resqml2:ZIncreasingDownward><resqml2:ProjectedCrs "
      "xsi:type=\"eml:ProjectedCrsEpsgCode\"><eml:EpsgCode>{}</eml:EpsgCode>"
      "</resqml2:ProjectedCrs>",
      placement.x_offset, placement.y_offset, placement.z_offset, uom, placement.rotation,
      placement.z_increasing_downward, epsg);
}
}  // namespace

// Takes the array type from the caller, whereas the categorical and discrete variants always use
// an integer array. No null value is written.
std::string continuous_property_xml(std::string_view uuid, std::string_view title,
                                    std::string_view values_path, std::string_view type) {
  return object("ContinuousProperty", uuid,
                property_head(title) + "<resqml2:UOM>m3/m3</resqml2:UOM>" +
                    patch(type, values_path, std::nullopt));
}

// `lookup_uuid` should be that of a table made by string_table_xml, whose keys give the stored
// integers their texts.
std::string categorical_property_xml(std::string_view uuid, std::string_view title,
                                     std::string_view values_path,
                                     std::optional<std::int64_t> null_value,
                                     std::string_view lookup_uuid) {
  return object("CategoricalProperty", uuid,
                property_head(title) + patch("resqml2:IntegerHdf5Array", values_path, null_value) +
                    reference("Lookup", "StringTableLookup", lookup_uuid));
}

std::string discrete_property_xml(std::string_view uuid, std::string_view title,
                                  std::string_view values_path,
                                  std::optional<std::int64_t> null_value) {
  return object("DiscreteProperty", uuid,
                property_head(title) + patch("resqml2:IntegerHdf5Array", values_path, null_value));
}

// The dataset's path follows from the title: "note" is read from /p/note. A matching dataset holds
// strings, which write_dataset stores as variable-length text.
std::string comment_property_xml(std::string_view uuid, std::string_view title) {
  return object("CommentProperty", uuid,
                property_head(title) + "<resqml2:Language>en</resqml2:Language>" +
                    patch("resqml2:StringHdf5Array", "/p/" + std::string(title), std::nullopt));
}

// Entries keep the given order, and repeated keys are written as they come. The outer Value is the
// table row, the inner one its text.
std::string string_table_xml(std::string_view uuid,
                             const std::vector<std::pair<std::int64_t, std::string>>& entries) {
  std::string values;
  for (const auto& [key, text] : entries) {
    values += "<resqml2:Value><resqml2:Key>" + std::to_string(key) +
              "</resqml2:Key><resqml2:Value>" + text + "</resqml2:Value></resqml2:Value>";
  }
  return object("StringTableLookup", uuid, citation("facies") + values);
}

std::string depth_crs_xml(std::string_view uuid, std::uint16_t epsg,
                          const CrsPlacement& placement) {
  return object("LocalDepth3dCrs", uuid, citation("depth") + crs_members(epsg, placement));
}

// Uses the default placement, so it differs from a depth system mainly in its root element and the
// time unit at the end.
std::string time_crs_xml(std::string_view uuid, std::uint16_t epsg) {
  return object("LocalTime3dCrs", uuid,
                citation("time") + crs_members(epsg) + "<resqml2:TimeUom>ms</resqml2:TimeUom>");
}

// The supporting grid is kGridUuid, so the dataset at `indices_path` must hold pillar indices of
// that grid.
std::string pillar_sub_representation_xml(std::string_view uuid, std::string_view indices_path) {
  return object(
      "SubRepresentation", uuid,
      citation("fault") +
          reference("SupportingRepresentation", "IjkGridRepresentation", kGridUuid) +
          "<resqml2:SubRepresentationPatch><resqml2:PatchIndex>0</resqml2:PatchIndex>"
          "<resqml2:Count>1</resqml2:Count><resqml2:ElementIndices><resqml2:IndexableElement>"
          "pillars</resqml2:IndexableElement>" +
          hdf5_array_xml("Indices", "resqml2:IntegerHdf5Array", indices_path) +
          "</resqml2:ElementIndices></resqml2:SubRepresentationPatch>");
}

// Has no arrays, so a package can include it without adding a dataset to the HDF5 file.
std::string interpretation_xml(std::string_view uuid) {
  return object("HorizonInterpretation", uuid,
                citation("top") + "<resqml2:Domain>depth</resqml2:Domain>" +
                    reference("InterpretedFeature", "GeneticBoundaryFeature", kCrsUuid));
}

}  // namespace kel_parsers::resqml::test
