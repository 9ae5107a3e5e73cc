// The one piece of work a GIS reader does: it greets its import, takes the Work, runs the GDAL
// reader the work names on the files the import hands over, sends what it read, and ends.
#pragma once

namespace kel_parsers::gis_reader {

// Never returns: the reader ends once the work is done or failed, or where its import goes.
[[noreturn]] void serve_work();

}  // namespace kel_parsers::gis_reader
