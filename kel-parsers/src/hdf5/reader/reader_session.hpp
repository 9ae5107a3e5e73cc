// What the reader answers about its one file: the file opened through the library, datasets
// opened by path and described, and where their chunks lie.
#pragma once

#include <hdf5.h>

#include <span>
#include <string_view>
#include <vector>

#include "reader_protocol.hpp"

namespace kel_parsers::resqml::hdf5_reader {

class ReaderSession {
 public:
  ReaderSession() = default;
  ReaderSession(const ReaderSession&) = delete;
  ReaderSession& operator=(const ReaderSession&) = delete;
  ~ReaderSession();

  // Each answers one request into `out`, the reply's body, and gives the reply's kind.
  [[nodiscard]] Reply open_file(BodyWriter& out);
  [[nodiscard]] Reply open_dataset(std::string_view path, BodyWriter& out);
  void close_dataset(std::uint64_t handle);
  [[nodiscard]] Reply locate_chunks(const ChunkQuery& query, std::span<const std::uint64_t> offsets,
                                    BodyWriter& out);

 private:
  [[nodiscard]] hid_t dataset(std::uint64_t handle) const;

  hid_t file_ = -1;
  std::vector<hid_t> datasets_;  // by handle; closed ones are negative
};

}  // namespace kel_parsers::resqml::hdf5_reader
