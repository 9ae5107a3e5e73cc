// A seismic file as one polyline through its traces in file order, each vertex carrying its
// trace's samples as a vector of the property "trace_data".
#pragma once

#include <expected>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/segy/segy_import.hpp"

namespace kel_parsers::segy {

[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> build_segy_line(
    const SegyImport& import, const CollectionOpener& open);

}  // namespace kel_parsers::segy
