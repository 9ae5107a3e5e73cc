// An HDF5 file driver that reads the one file the reader was given as an open descriptor: the
// reader never names a file, so it needs no right to open one.
#pragma once

#include <hdf5.h>

#include <cstdint>

namespace kel_parsers::resqml::hdf5_reader {

// File access properties under which H5Fopen reads the file at kFileDescriptor, whatever name it
// is given, read-only; negative where the driver could not be set up. The caller closes them.
[[nodiscard]] hid_t descriptor_file_access();

// Where the file's HDF5 data starts (after a user block): the addresses the library gives for
// chunks count from there. Zero before a file is open.
[[nodiscard]] std::uint64_t opened_file_base_address();

}  // namespace kel_parsers::resqml::hdf5_reader
