// An HDF5 file driver that reads the one file the reader was given as an open descriptor: the
// reader never names a file, so it needs no right to open one.
#pragma once

#include <hdf5.h>

#include <cstdint>

namespace kel_parsers::resqml::hdf5_reader {

// File access properties under which H5Fopen reads the file at kFileDescriptor, whatever name it
// is given, read-only; negative where the driver could not be set up. The caller closes them.
[[nodiscard]] hid_t descriptor_file_access();

// Where the raw-data reads the library asked for went while they were recorded.
struct RecordedReads {
  std::uint64_t address = 0;  // of the last one, absolute in the file
  std::uint64_t bytes = 0;    // of the last one
  std::uint32_t count = 0;
};

// While one lives, the driver makes no raw-data read but notes it in `into`, leaving the buffer
// as it was: a chunk the library is asked for is read in one read at its address and stored size,
// which is where it lies, and its bytes are the import's to read. Metadata is read as ever.
class RecordingRawReads {
 public:
  explicit RecordingRawReads(RecordedReads& into);
  RecordingRawReads(const RecordingRawReads&) = delete;
  RecordingRawReads& operator=(const RecordingRawReads&) = delete;
  ~RecordingRawReads();
};

// Where the file's HDF5 data starts (after a user block): the addresses the library gives for
// chunks count from there. Zero before a file is open.
[[nodiscard]] std::uint64_t opened_file_base_address();

}  // namespace kel_parsers::resqml::hdf5_reader
