// Packages whose Points chunks are deflate streams flushed while they were written, as a writer
// that streams record by record and flushes after each makes them: every flush adds bytes, so the
// stored stream is several times the chunk it inflates to. Written with zlib and stored as they
// are through the HDF5 library's direct chunk write, they import equal to the values written, as
// the library itself reads them; only the reader's limit of one chunk bounds what is stored.
#include <gtest/gtest.h>
#include <hdf5.h>
#include <zlib.h>

#include <cstring>
#include <random>

#include "import_package.hpp"
#include "kel_parsers/resqml/hdf5_arrays.hpp"
#include "library_reads.hpp"

namespace kel_parsers::resqml {
namespace {

// The grid's nodes (i, j, 10 k), each coordinate moved by a random fraction so that no stream
// compresses them.
std::vector<double> uneven_points() {
  std::vector<double> values = test::rank4_points(2, 1, 1);
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> fraction(0.0, 1.0);
  for (double& value : values) value += fraction(random);
  return values;
}

std::string bytes_of(const std::vector<double>& values) {
  std::string bytes(values.size() * sizeof(double), '\0');
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// `bytes` deflated in the zlib format at compression `level`, `flush` (Z_SYNC_FLUSH, Z_FULL_FLUSH)
// after every `every` bytes given to the stream.
std::string flushed_stream(const std::string& bytes, int level, int flush, std::size_t every) {
  z_stream stream{};
  EXPECT_EQ(deflateInit(&stream, level), Z_OK);
  std::string out(deflateBound(&stream, bytes.size()) * 8 + 64 * bytes.size(), '\0');
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  for (std::size_t at = 0; at < bytes.size(); at += every) {
    const std::size_t piece = std::min(every, bytes.size() - at);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
    stream.avail_in = static_cast<uInt>(piece);
    EXPECT_EQ(deflate(&stream, at + piece == bytes.size() ? Z_FINISH : flush),
              at + piece == bytes.size() ? Z_STREAM_END : Z_OK);
  }
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// `bytes` followed by their Fletcher-32 sum as the library's own filter writes it: through a
// dataset of bytes that is checksummed only, read back as stored.
std::string with_library_checksum(const std::filesystem::path& scratch, const std::string& bytes) {
  const hid_t file = H5Fcreate(scratch.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  const hsize_t length = bytes.size();
  const hid_t space = H5Screate_simple(1, &length, nullptr);
  const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
  EXPECT_GE(H5Pset_chunk(creation, 1, &length), 0);
  EXPECT_GE(H5Pset_fletcher32(creation), 0);
  const hid_t set =
      H5Dcreate2(file, "/bytes", H5T_STD_U8LE, space, H5P_DEFAULT, creation, H5P_DEFAULT);
  EXPECT_GE(H5Dwrite(set, H5T_NATIVE_UCHAR, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data()), 0);
  const hsize_t origin = 0;
  hsize_t stored_bytes = 0;
  EXPECT_GE(H5Dget_chunk_storage_size(set, &origin, &stored_bytes), 0);
  std::string stored(stored_bytes, '\0');
  std::uint32_t filters = 0;
  EXPECT_GE(H5Dread_chunk(set, H5P_DEFAULT, &origin, &filters, stored.data()), 0);
  H5Dclose(set);
  H5Pclose(creation);
  H5Sclose(space);
  H5Fclose(file);
  return stored;
}

// Adds /g/Points, the grid's (2, 2, 3, 3) doubles in one chunk declared deflated (and then
// checksummed), holding `stored` as it is.
void add_points(const std::filesystem::path& path, const std::string& stored, bool checksum) {
  const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  ASSERT_GE(file, 0);
  const hsize_t shape[4] = {2, 2, 3, 3};
  const hid_t space = H5Screate_simple(4, shape, nullptr);
  const hid_t creation = H5Pcreate(H5P_DATASET_CREATE);
  ASSERT_GE(H5Pset_chunk(creation, 4, shape), 0);
  ASSERT_GE(H5Pset_deflate(creation, 6), 0);
  if (checksum) {
    ASSERT_GE(H5Pset_fletcher32(creation), 0);
  }
  const hid_t links = H5Pcreate(H5P_LINK_CREATE);
  ASSERT_GE(H5Pset_create_intermediate_group(links, 1), 0);
  const hid_t set =
      H5Dcreate2(file, "/g/Points", H5T_IEEE_F64LE, space, links, creation, H5P_DEFAULT);
  ASSERT_GE(set, 0);
  const hsize_t origin[4] = {0, 0, 0, 0};
  ASSERT_GE(H5Dwrite_chunk(set, H5P_DEFAULT, 0, origin, stored.size(), stored.data()), 0);
  H5Dclose(set);
  H5Pclose(links);
  H5Pclose(creation);
  H5Sclose(space);
  H5Fclose(file);
}

class FlushedDeflate : public test::ImportFixture {
 protected:
  // The package with its Points stored as `stored`.
  void write_package(const std::string& stored, bool checksum) {
    test::Package package;
    std::erase_if(package.datasets, [](const auto& d) { return d.path == "/g/Points"; });
    package.write(folder_->path());
    add_points(folder_->path() / "model.h5", stored, checksum);
  }
};

TEST_F(FlushedDeflate, StreamsFlushedWhileWrittenImportAsWritten) {
  struct Case {
    const char* name;
    int level;
    int flush;
    std::size_t every;
    bool checksum;  // Fletcher-32 over the stream, so that a stage is given all of it
  };
  const std::vector<Case> cases = {
      {"synchronised every 4 bytes", Z_DEFAULT_COMPRESSION, Z_SYNC_FLUSH, 4, false},
      {"stored blocks synchronised every 8 bytes", Z_NO_COMPRESSION, Z_SYNC_FLUSH, 8, false},
      {"flushed whole every byte", Z_DEFAULT_COMPRESSION, Z_FULL_FLUSH, 1, false},
      {"flushed whole every byte, then checksummed", Z_DEFAULT_COMPRESSION, Z_FULL_FLUSH, 1, true},
  };
  const std::vector<double> values = uneven_points();
  const std::string chunk = bytes_of(values);
  for (const Case& c : cases) {
    std::string stored = flushed_stream(chunk, c.level, c.flush, c.every);
    if (c.checksum) stored = with_library_checksum(folder_->path() / "scratch.h5", stored);
    // More than twice the chunk and what deflate and Fletcher-32 add: more than any filter
    // could make of the chunk were its stream not flushed.
    EXPECT_GT(stored.size(), 2 * chunk.size() + 17) << c.name;
    write_package(stored, c.checksum);
    ASSERT_EQ(test::library_doubles(folder_->path() / "model.h5", "/g/Points"), values) << c.name;
    const auto imported = parse_file(folder_->path(), "model.epc",
                                     test::options_for(test::kGridUuid), InMemoryTarget{})
                              .get();
    ASSERT_TRUE(imported) << c.name << ": " << imported.error().text();
    // The package's local CRS counts z downward: the server's z points up.
    const auto& nodes = sgrid(*imported).points;
    ASSERT_EQ(nodes.size() * 3, values.size()) << c.name;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      EXPECT_EQ(nodes[n],
                (kel_geometry::Point{values[3 * n], values[3 * n + 1], -values[3 * n + 2]}))
          << c.name << " node " << n;
    }
  }
}

TEST_F(FlushedDeflate, AStoredChunkPastTheReadersLimitIsRefusedBeforeItIsRead) {
  const std::string chunk = bytes_of(uneven_points());
  const std::string stored = flushed_stream(chunk, Z_DEFAULT_COMPRESSION, Z_FULL_FLUSH, 1);
  write_package(stored, false);
  auto file = Hdf5File::open(folder_->path() / "model.h5");
  ASSERT_TRUE(file);
  // A limit that the chunk's declared 288 bytes keep, and its stream passes.
  const std::uint64_t limit = stored.size() - 1;
  file->set_read_limits({.compressed_chunk_bytes = limit});
  const auto read = read_hdf5_dataset<double>(*file, "/g/Points");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "Dataset /g/Points in model.h5 holds a compressed chunk of " +
                                     std::to_string(stored.size()) +
                                     " bytes, more than the reader's limit of " +
                                     std::to_string(limit) + " bytes");
}

}  // namespace
}  // namespace kel_parsers::resqml
