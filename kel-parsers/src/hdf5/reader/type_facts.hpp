// A stored element type described for the import, which converts elements itself.
#pragma once

#include <hdf5.h>

#include "reader_protocol.hpp"

namespace kel_parsers::resqml::hdf5_reader {

// The facts of an integer or floating-point type; an enumeration's are those of its base type.
// Anything else is described by its size alone.
[[nodiscard]] TypeFacts facts_of(hid_t stored);

}  // namespace kel_parsers::resqml::hdf5_reader
