// One IJK grid of a package converted into one stratigraphic grid part, with its cell
// properties, split coordinate lines and faults.
#pragma once

#include <expected>
#include <span>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/resqml/hdf5_arrays.hpp"
#include "kel_parsers/resqml/package.hpp"

namespace kel_parsers::resqml {

// Opens the collection named after the grid's title with one column per related property, and
// fills its one SGrid part: node points in node-index order, split nodes (every node layer of
// every split coordinate line), property values, then one node flag word per node. Points are
// placed by the grid's local CRS when the package holds it (offsets, areal rotation, z turned
// up where the CRS counts it down). Properties and sub-representations are found only through
// the grid's own relationships. Right-handed grids and grids with gaps between layers are
// refused. Every array is checked against the grid before it is used; a failure leaves the
// opened collection unfinished.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> read_ijk_grid(
    const IjkGridRepresentation& grid, std::span<const Relationship> relationships,
    const ResqmlObjectMap& objects, const Hdf5File& file, const CollectionOpener& open);

}  // namespace kel_parsers::resqml
