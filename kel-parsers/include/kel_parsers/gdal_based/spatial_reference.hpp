// A GDAL spatial reference described as PROJ.4 text and EPSG code.
#pragma once

#include <ogr_srs_api.h>

#include <expected>

#include "kel_geometry/error.hpp"
#include "kel_parsers/gdal_based/handles.hpp"
#include "kel_parsers/lib/file_header.hpp"

namespace kel_parsers::gdal_based {

// proj4 and epsg_code; the code is 0 unless the authority is exactly "EPSG".
using SrsDescription = HeaderSrs;

// Fails only when the PROJ.4 export fails (OgrError of "OSRExportToProj4"). The spatial
// reference is borrowed and not changed.
[[nodiscard]] std::expected<SrsDescription, kel_geometry::ErrorReport> describe_spatial_ref(
    OGRSpatialReferenceH srs);

// A copy of `srs` with its EPSG code identified (OSRClone, OSRAutoIdentifyEPSG); none when it
// cannot be copied or no code can be identified.
SpatialRef identified_copy(OGRSpatialReferenceH srs);

// The dataset's own spatial reference (GDALGetSpatialRef), copied and identified; none when it
// has none or no EPSG code can be identified.
SpatialRef identified_dataset_srs(const Dataset& dataset);

}  // namespace kel_parsers::gdal_based
