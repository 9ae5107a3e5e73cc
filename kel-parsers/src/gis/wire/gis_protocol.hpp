// The messages between an import and its GIS reader process (kel-gis-reader), in which GDAL, and
// with it SQLite, GEOS and PROJ, read one file's content for the import.
//
// The reader is started for one piece of work: a header listing, an import, or a profile's
// position line. It greets once it is confined, is sent the Work, and from then on speaks first:
// it asks for the files GDAL opens (the import opens them under its own rules and sends each
// descriptor with its answer), and sends what it read as it reads it: header batches, or the
// collection it opens and the operations that fill it, and last `done` or `failed`. The import
// answers nothing but the files, so the reader never waits on anything but them.
//
// Each message is a Head (its kind and the bytes of its body) and a body: a message of
// gis_reader.proto. The reader is untrusted: the import checks every kind, size and count it
// sends before it uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "reader_process/child/exit_statuses.hpp"
#include "reader_process/protocol.hpp"

namespace kel_parsers::gis_reader {

inline constexpr std::string_view kProgramName = "kel-gis-reader";
inline constexpr std::string_view kForkServerName = "kel-gis-forks";
inline constexpr std::string_view kLabel = "GIS reader";
inline constexpr reader_process::Head kGreeting{0x5347514b, 1};  // "KQGS", the protocol's version

inline constexpr reader_process::ReaderNames kNames{kProgramName, kForkServerName, kLabel,
                                                    kGreeting};

enum class Task : std::uint32_t {
  headers = 1,        // header batches (header_batch.hpp) ... then done
  import = 2,         // CollectionOpening, PartOperations ... then done
  position_line = 3,  // PositionLine, then done
  probe = 4,          // answered by the test build only
};

enum class Format : std::uint32_t {
  shapefile = 1,
  geopackage = 2,
  shapefile_collection = 3,
  merged_shapefile = 4,
  profiles = 5,
};

// The reader's own exit status beyond those every reader shares: an allocation failed at its
// memory limit.
inline constexpr int kOutOfMemoryStatus = reader_process::child::exit_status::kFirstOfAKind;

// What a FileAsk asks for: the files of a dataset, or what PROJ asks of its installed data (a plain
// name found there, whether a path names a file there, that file opened).
enum class FileAskKind : std::uint32_t {
  dataset = 0,
  proj_find = 1,
  proj_exists = 2,
  proj_open = 3,
};

// Messages the import sends.
enum class ToReader : std::uint32_t {
  work = 1,   // Work
  files = 2,  // FilesGiven, with its descriptors
};

// Messages the reader sends.
enum class FromReader : std::uint32_t {
  ask_files = 1,        // FileAsk
  headers = 2,          // a header batch (header_batch.hpp)
  open_collection = 3,  // CollectionOpening
  operations = 4,       // PartOperations
  position_line = 5,    // PositionLine
  done = 6,             // empty
  failed = 7,           // RelayedError
};

// The largest body either side sends; the reader sends what it reads in batches far below it.
inline constexpr std::uint32_t kMostBodyBytes = std::uint32_t{16} << 20;
// The reader sends a batch once it holds this much.
inline constexpr std::size_t kBatchBytes = std::size_t{256} << 10;
// The most files one answer hands over: a shapefile's nine parts in both spellings of their
// names, a MapInfo table's, a database's journals.
inline constexpr std::size_t kMostFilesGiven = 32;
// The most descriptors a reader holds at once: its socket, the standard ones, and the files of
// the datasets it has open (a profile's location file and one line file).
inline constexpr int kMostDescriptors = 256;

}  // namespace kel_parsers::gis_reader
