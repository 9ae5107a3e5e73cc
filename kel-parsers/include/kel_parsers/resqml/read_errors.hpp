// The typed errors of the package reader's foreign facilities, as an ErrorReport carries them:
// XML records, the ZIP archive and the HDF5 library. Each displays its own text unchanged.
#pragma once

#include <string>

#include "kel_parsers/resqml/xml_read_error.hpp"

namespace kel_parsers::resqml {

struct ZipError {
  std::string message;
  bool operator==(const ZipError&) const = default;
};

struct Hdf5Error {
  std::string message;
  bool operator==(const Hdf5Error&) const = default;
};

inline const std::string& display_text(const XmlReadError& error) {
  return error.message;
}
inline const std::string& display_text(const ZipError& error) {
  return error.message;
}
inline const std::string& display_text(const Hdf5Error& error) {
  return error.message;
}

}  // namespace kel_parsers::resqml
