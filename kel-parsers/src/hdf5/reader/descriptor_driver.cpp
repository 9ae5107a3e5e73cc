// The driver reads with pread, as the library's own POSIX driver does, and gives zeros past the
// end of the file as that driver does; it refuses every write.
#include "descriptor_driver.hpp"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "reader_protocol.hpp"

namespace kel_parsers::resqml::hdf5_reader {
namespace {

// The library's part comes first, as every driver's file does.
struct DescriptorFile {
  H5FD_t library{};
  haddr_t end_of_address = 0;
  haddr_t end_of_file = 0;
  int descriptor = kFileDescriptor;
};

// The one file open at a time.
DescriptorFile* opened = nullptr;
// Where raw-data reads are noted instead of made, while they are.
RecordedReads* recording = nullptr;

H5FD_t* open_file(const char*, unsigned flags, hid_t, haddr_t maxaddr) {
  if ((flags & (H5F_ACC_RDWR | H5F_ACC_CREAT | H5F_ACC_TRUNC)) != 0 || opened != nullptr) {
    return nullptr;
  }
  if (maxaddr == 0 || maxaddr == HADDR_UNDEF) return nullptr;
  // The system call itself: the C library's fstat passes an empty path to newfstatat, a call
  // the confinement refuses since it reads any absolute path.
  struct stat status {};
  if (syscall(SYS_fstat, kFileDescriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    return nullptr;
  }
  auto* file = new (std::nothrow) DescriptorFile;
  if (file == nullptr) return nullptr;
  file->end_of_file = static_cast<haddr_t>(status.st_size);
  opened = file;
  return &file->library;
}

DescriptorFile& of(const H5FD_t* file) {
  return *reinterpret_cast<DescriptorFile*>(const_cast<H5FD_t*>(file));
}

herr_t close_file(H5FD_t* file) {
  if (opened == &of(file)) opened = nullptr;
  delete &of(file);
  return 0;
}

herr_t query(const H5FD_t*, unsigned long* flags) {
  // What the POSIX driver allows for reading: metadata read in larger pieces and kept.
  if (flags != nullptr) {
    *flags = H5FD_FEAT_AGGREGATE_METADATA | H5FD_FEAT_ACCUMULATE_METADATA | H5FD_FEAT_DATA_SIEVE |
             H5FD_FEAT_AGGREGATE_SMALLDATA;
  }
  return 0;
}

haddr_t get_end_of_address(const H5FD_t* file, H5FD_mem_t) {
  return of(file).end_of_address;
}

herr_t set_end_of_address(H5FD_t* file, H5FD_mem_t, haddr_t address) {
  of(file).end_of_address = address;
  return 0;
}

haddr_t get_end_of_file(const H5FD_t* file, H5FD_mem_t) {
  return of(file).end_of_file;
}

herr_t get_handle(H5FD_t* file, hid_t, void** handle) {
  if (handle == nullptr) return -1;
  *handle = &of(file).descriptor;
  return 0;
}

herr_t read_bytes(H5FD_t* file, H5FD_mem_t type, hid_t, haddr_t address, size_t size,
                  void* buffer) {
  if (type == H5FD_MEM_DRAW && recording != nullptr) {
    recording->address = address;
    recording->bytes = size;
    ++recording->count;
    return 0;
  }
  constexpr auto kMostOffset = static_cast<haddr_t>(std::numeric_limits<off_t>::max());
  if (address == HADDR_UNDEF || address > kMostOffset || size > kMostOffset - address) return -1;
  auto* into = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const std::size_t piece = std::min<std::size_t>(size, std::size_t{1} << 30);
    const ssize_t got = pread(of(file).descriptor, into, piece, static_cast<off_t>(address));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) {
      std::memset(into, 0, size);
      return 0;
    }
    into += got;
    address += static_cast<haddr_t>(got);
    size -= static_cast<std::size_t>(got);
  }
  return 0;
}

herr_t refuse_write(H5FD_t*, H5FD_mem_t, hid_t, haddr_t, size_t, const void*) {
  return -1;
}

const H5FD_class_t kDriver = {
    "kel_descriptor",                                         // name
    static_cast<haddr_t>(std::numeric_limits<off_t>::max()),  // maxaddr
    H5F_CLOSE_WEAK,                                           // fc_degree
    nullptr,                                                  // terminate
    nullptr,                                                  // sb_size
    nullptr,                                                  // sb_encode
    nullptr,                                                  // sb_decode
    0,                                                        // fapl_size
    nullptr,                                                  // fapl_get
    nullptr,                                                  // fapl_copy
    nullptr,                                                  // fapl_free
    0,                                                        // dxpl_size
    nullptr,                                                  // dxpl_copy
    nullptr,                                                  // dxpl_free
    &open_file,                                               // open
    &close_file,                                              // close
    nullptr,                                                  // cmp
    &query,                                                   // query
    nullptr,                                                  // get_type_map
    nullptr,                                                  // alloc
    nullptr,                                                  // free
    &get_end_of_address,                                      // get_eoa
    &set_end_of_address,                                      // set_eoa
    &get_end_of_file,                                         // get_eof
    &get_handle,                                              // get_handle
    &read_bytes,                                              // read
    &refuse_write,                                            // write
    nullptr,                                                  // flush
    nullptr,                                                  // truncate
    nullptr,                                                  // lock
    nullptr,                                                  // unlock
    H5FD_FLMAP_DICHOTOMY,                                     // fl_map
};

}  // namespace

hid_t descriptor_file_access() {
  static const hid_t driver = H5FDregister(&kDriver);
  if (driver < 0) return -1;
  const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
  if (access < 0) return -1;
  if (H5Pset_driver(access, driver, nullptr) < 0) {
    H5Pclose(access);
    return -1;
  }
  return access;
}

RecordingRawReads::RecordingRawReads(RecordedReads& into) {
  recording = &into;
}

RecordingRawReads::~RecordingRawReads() {
  recording = nullptr;
}

std::uint64_t opened_file_base_address() {
  return opened != nullptr ? opened->library.base_addr : 0;
}

}  // namespace kel_parsers::resqml::hdf5_reader
