// HDF5 errors as the package reader reports them.
#include "hdf5_errors.hpp"

#include "kel_parsers/resqml/read_errors.hpp"

namespace kel_parsers::resqml::detail {

kel_geometry::ErrorReport refusal(std::string message, std::source_location where) {
  return kel_geometry::ErrorReport::wrap(Hdf5Error{std::move(message)}, where);
}

}  // namespace kel_parsers::resqml::detail
