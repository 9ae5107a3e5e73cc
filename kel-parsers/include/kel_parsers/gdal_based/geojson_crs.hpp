// The reference systems a GeoJSON file names in its `crs` members, held to what GDAL makes of
// them.
//
// GDAL's GeoJSON drivers read a `crs` member of the file's top-level object and of each geometry,
// and give the layer the first's: a geometry's is kept on the geometry alone.
// One they cannot turn into a reference system (a link, which GDAL fetches only from an address
// and never from a file; a name that is an address, a path or no reference system known; a type
// GDAL does not read) is dropped without a word, and the layer or the geometry gets GDAL's
// fallback, WGS 84, which the file never named. So the members are read here from the file's own
// bytes, each is made into a reference system as GDAL makes it, and a file with one that gives
// none is refused naming it. A file without a `crs` member, or whose `crs` is null, is in WGS 84
// by the format's own definition.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "kel_geometry/error.hpp"
#include "kel_parsers/confinement/confined_file_system.hpp"
#include "kel_parsers/gdal_based/handles.hpp"

namespace kel_parsers::gdal_based {

// Checks every `crs` member GDAL reads in `file`, a GeoJSON text, or with `sequence` a GeoJSON
// text sequence (records after record separators, or one a line). `naming` names the member in
// the texts ("the `crs` of x.geojson"). Fails with "<naming> names the address http://host/x.prj,
// which is not fetched" or "<naming> names the file crs.prj, which is not read" for a link and a
// name that is an address or a path, with "<naming> names EPSG:999999, which is no reference
// system GDAL knows" for another name or code GDAL does not know, with "<naming> gives no
// reference system GDAL reads" for a member of another type or without its name, and with
// "<file's name> is not JSON that can be checked for its `crs` members (...)" where the file
// mentions `crs` but cannot be read as JSON.
//
// A `crs` of a feature or of its geometry is the reference system of the feature's coordinates
// (a feature without one is in the file's). Where the file names none and every feature with a
// geometry names the same one, that is the file's, and is given; where the file's own holds,
// none is. Where two differ, within a feature, between features, or between a feature and the
// file, fails with "the reference systems of x.geojson differ: feature 0 is in EPSG:25832,
// feature 1 in EPSG:3857" (or "the file is in ...", or "... in WGS 84 (it names none)"): a file's
// features are imported in one reference system.
[[nodiscard]] std::expected<SpatialRef, kel_geometry::ErrorReport> check_crs_members(
    const confinement::ServedFile& file, std::string_view naming, bool sequence);

}  // namespace kel_parsers::gdal_based
