// A chunk is found by asking the library for its stored bytes (H5Dread_chunk: a B-tree search or
// an array index) while the file driver notes the one raw read that follows instead of making it:
// its address and size are the chunk's, and no bytes of it are read here. What that cannot
// settle (a chunk beyond the file's end of data, one of no bytes, an index the search stops in)
// is asked of the scanning call, whose answers the import already knows how to judge.
#include "chunk_lookup.hpp"

#include <cstring>

#include "descriptor_driver.hpp"

namespace kel_parsers::resqml::hdf5_reader {
namespace {

// What H5Dread_chunk says of a chunk never written.
constexpr const char* kNeverWritten = "chunk address isn't defined";

herr_t find_never_written(unsigned, const H5E_error2_t* entry, void* found) {
  if (entry->desc != nullptr && std::strcmp(entry->desc, kNeverWritten) == 0) {
    *static_cast<bool*>(found) = true;
  }
  return 0;
}

bool never_written_error() {
  bool found = false;
  H5Ewalk2(H5E_DEFAULT, H5E_WALK_DOWNWARD, &find_never_written, &found);
  return found;
}

// A location as the library gives it, its address counted from where the file's data starts.
ChunkLocation located(haddr_t address, hsize_t bytes, unsigned mask, std::uint64_t base) {
  ChunkLocation location;
  location.written = address != HADDR_UNDEF ? 1 : 0;
  location.address =
      address != HADDR_UNDEF && address <= kNoAddress - 1 - base ? address + base : kNoAddress;
  location.stored_bytes = bytes;
  location.filter_mask = mask;
  return location;
}

// The reader answers one request at a time.
std::uint64_t scans = 0;

std::optional<ChunkLocation> scanned(hid_t dataset, const hsize_t* coordinates,
                                     std::uint64_t base) {
  ++scans;
  unsigned mask = 0;
  haddr_t address = HADDR_UNDEF;
  hsize_t bytes = 0;
  if (H5Dget_chunk_info_by_coord(dataset, coordinates, &mask, &address, &bytes) < 0) {
    return std::nullopt;
  }
  return located(address, bytes, mask, base);
}

}  // namespace

std::optional<ChunkLocation> locate_chunk(hid_t dataset, const hsize_t* coordinates,
                                          std::uint64_t base) {
  RecordedReads reads;
  std::uint32_t mask = 0;
  // Never written to: the driver records the read, and no chunk is cached to be copied into it.
  std::byte unused{};
  herr_t status = -1;
  {
    const RecordingRawReads recording(reads);
    status = H5Dread_chunk(dataset, H5P_DEFAULT, coordinates, &mask, &unused);
  }
  if (status >= 0 && reads.count == 1) {
    // The driver was given the address after the file's start, as the library adds it.
    return located(reads.address - base, reads.bytes, mask, base);
  }
  // Said only once the index was searched and holds no address for the chunk.
  if (status < 0 && reads.count == 0 && never_written_error()) {
    H5Eclear2(H5E_DEFAULT);
    return located(HADDR_UNDEF, 0, 0, base);
  }
  // A chunk beyond the file's end of data, of no bytes, or an index the lookup could not search:
  // the scan says what it always said of them.
  H5Eclear2(H5E_DEFAULT);
  return scanned(dataset, coordinates, base);
}

std::uint64_t chunks_scanned() {
  return scans;
}

hid_t lookup_dataset_access() {
  const hid_t access = H5Pcreate(H5P_DATASET_ACCESS);
  if (access < 0) return -1;
  if (H5Pset_chunk_cache(access, H5D_CHUNK_CACHE_NSLOTS_DEFAULT, 0, H5D_CHUNK_CACHE_W0_DEFAULT) <
      0) {
    H5Pclose(access);
    return -1;
  }
  return access;
}

}  // namespace kel_parsers::resqml::hdf5_reader
