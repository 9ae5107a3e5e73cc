// What a GIS reader may do beyond what every reader may: read the files its import handed it,
// and ask the system the few questions GDAL, SQLite and PROJ ask as they read.
#pragma once

#include <vector>

#include "reader_process/child/confinement.hpp"

namespace kel_parsers::gis_reader {

[[nodiscard]] std::vector<reader_process::child::AllowedCall> gis_reader_calls();

}  // namespace kel_parsers::gis_reader
