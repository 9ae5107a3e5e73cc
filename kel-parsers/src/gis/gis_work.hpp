// One piece of work of a GIS reader process, as the import runs it: the reader started, bounded,
// answered and read, and its end turned into a refusal that names the file.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/gdal_based/header_options.hpp"
#include "kel_parsers/gdal_based/position_line.hpp"
#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/lib/file_header.hpp"
#include "kel_parsers/lib/open_folder.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"
#include "wire/gis_protocol.hpp"

namespace kel_parsers::gis_reader {

struct GisWork {
  Task task = Task::headers;
  Format format = Format::shapefile;
  std::filesystem::path folder;
  std::string file_name;
  gdal_based::GdalHeaderOptions header_options;
  std::optional<ReaderImportOptions> import_options;
  // The position line's feature, for Task::position_line; the probe, for Task::probe.
  std::uint64_t feature_idx = 0;
  // The folder the caller found the file in and holds open; it answers the reader's asks for the
  // files there. None: the folder is opened by its path.
  const OpenFolder* found_in = nullptr;
};

// What one reader may take, and how long it may go without a sign of work.
struct ReaderBounds {
  // Address space, and processor time, the kernel grants the reader.
  std::uint64_t memory_bytes = 0;
  std::uint64_t processor_seconds = 0;
  // The headers the import holds for one listing.
  std::uint64_t most_listing_bytes = 0;
  // For the reader's greeting, and for each message while the reader takes no processor time: a
  // reader that works is never ended for being slow, one stopped or waiting on nothing is.
  std::chrono::milliseconds start{20000};
  std::chrono::milliseconds stall{60000};
};

// What a work brought back besides the collection it filled.
struct WorkResult {
  std::vector<FileHeader> headers;
  std::optional<gdal_based::PositionLine> position_line;
};

// The reader program of this process (beside the program, or this build's).
[[nodiscard]] const std::filesystem::path& gis_reader_program();

// Runs `work` in a reader of `program` within `bounds`; an import replays the reader's collection
// on the one `open` opens. Every reader started is ended and reaped before this returns.
[[nodiscard]] std::expected<WorkResult, kel_geometry::ErrorReport> run_gis_work(
    const GisWork& work, const ReaderBounds& bounds, const CollectionOpener* open = nullptr,
    const std::filesystem::path& program = gis_reader_program());

// The same within the bounds of the work's files.
[[nodiscard]] std::expected<WorkResult, kel_geometry::ErrorReport> run_gis_work(
    const GisWork& work, const CollectionOpener* open = nullptr);

}  // namespace kel_parsers::gis_reader
