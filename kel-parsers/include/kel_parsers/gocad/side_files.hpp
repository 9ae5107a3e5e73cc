// The big-endian binary side files of GOCAD grids: properties, heights, region flags, node
// flags and points.
//
// Side files have no header: fixed-size elements one after another. Each is read in pieces of a
// fixed buffer size and every piece is decoded by itself. The element count a file must hold is
// the caller's (the grid's node or cell count from AXIS_N, or the declared flag count): a value
// file that is shorter or longer is an error, never truncated or padded. A region flags file
// only has to hold its declared array; bytes after it are left unread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kel_geometry/cell_faces.hpp"
#include "kel_geometry/error.hpp"
#include "kel_geometry/grids.hpp"
#include "kel_geometry/records.hpp"
#include "kel_parsers/gocad/geom_info.hpp"
#include "kel_parsers/gocad/records.hpp"
#include "kel_parsers/lib/buffered_file.hpp"

namespace kel_parsers::gocad {

// Buffer sizes of the side-file reads.
inline constexpr std::size_t property_piece_size = 1'048'576;
inline constexpr std::size_t height_piece_size = 1'048'576;
inline constexpr std::size_t region_flags_piece_limit = 1'048'576;
inline constexpr std::size_t node_flags_piece_size = 4'194'304;
inline constexpr std::size_t points_piece_size = 12'288;

// Big-endian 32-bit words of a piece; none when it is shorter than 4 bytes or not whole words.
std::optional<std::vector<std::uint32_t>> read_be_u32_values(std::span<const std::byte> piece);
// Big-endian signed 16-bit values; none when shorter than 2 bytes or of odd length.
std::optional<std::vector<std::int16_t>> read_i16_values(std::span<const std::byte> piece);

// The first value of the first POINTS_FILE entry: "Points file not found" without one (or
// without a value), "Could not convert POINTS_FILE name to utf8".
[[nodiscard]] std::expected<std::string, kel_geometry::ErrorReport> find_points_file(
    std::span<const GocadRecord> records);

// A SPLIT record as the split-node entry of a stratigraphic grid.
[[nodiscard]] std::expected<kel_geometry::SplitNode, kel_geometry::ErrorReport> to_split_node_entry(
    const GocadRecord& record);

// Opens a side file named in the object's header, only inside the object's folder.
[[nodiscard]] std::expected<BufferedFile, kel_geometry::ErrorReport> open_side_file(
    const std::filesystem::path& folder, std::string_view name);

template <typename T>
using PieceSink = std::function<std::expected<void, kel_geometry::ErrorReport>(std::span<const T>)>;

// Steps through a side file that must hold exactly `total` bytes, one buffer-full at a time. A
// file that turns out shorter or longer gives the caller's `fail` report.
class SizedPieces {
 public:
  SizedPieces(std::uint64_t total, std::function<kel_geometry::ErrorReport()> fail)
      : total_(total), fail_(std::move(fail)) {}

  // The next piece, read into `buffer` (which it then views); empty once the file has ended.
  [[nodiscard]] std::expected<std::span<const std::byte>, kel_geometry::ErrorReport> next(
      ByteSource& source, std::span<std::byte> buffer);
  [[nodiscard]] bool ended() const { return ended_; }
  [[nodiscard]] kel_geometry::ErrorReport failure() const { return fail_(); }

 private:
  std::uint64_t total_;
  std::uint64_t read_so_far_ = 0;
  bool short_piece_seen_ = false;
  bool ended_ = false;
  std::function<kel_geometry::ErrorReport()> fail_;
};

// The values of a property file as its block stores them: signed 16-bit, RGBA words or floats.
using PropertySink =
    std::variant<PieceSink<std::int16_t>, PieceSink<std::uint32_t>, PieceSink<float>>;

// One property file read a piece at a time, so that the files of a grid can take turns:
// value_count values, each piece decoded and handed to the sink. A file of another size is
// "Failed to read property <name>". The source must outlive the reader.
class PropertyFileReader {
 public:
  PropertyFileReader(ByteSource& source, std::string_view property_name, std::uint64_t value_count,
                     PropertySink sink);

  // Reads the next piece into `buffer` (a whole number of values long) and hands its values
  // over; false once the file has been read whole.
  [[nodiscard]] std::expected<bool, kel_geometry::ErrorReport> read_piece(
      std::span<std::byte> buffer);

 private:
  ByteSource* source_;
  std::size_t value_size_;
  // No file can hold a count whose byte size overflows.
  bool countable_;
  SizedPieces pieces_;
  PropertySink sink_;
};

// A short property file: value_count signed 16-bit values. A bad piece or a wrong size is
// "Failed to read property <name>".
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> read_short_property_values(
    ByteSource& source, std::string_view property_name, std::uint64_t value_count,
    const PieceSink<std::int16_t>& sink);
// An IEEE property file: value_count 32-bit floats.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> read_float_property_values(
    ByteSource& source, std::string_view property_name, std::uint64_t value_count,
    const PieceSink<float>& sink);
// An RGBA property file: value_count big-endian 32-bit words, red in the most significant byte.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> read_word_property_values(
    ByteSource& source, std::string_view property_name, std::uint64_t value_count,
    const PieceSink<std::uint32_t>& sink);
// The heights of a 2-D grid; "Failed to read elevation data".
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> read_height_values(
    ByteSource& source, std::uint64_t value_count, const PieceSink<float>& sink);

// The region flags an object describes (has_regions must hold): flags_array_length elements of
// flags_esize bytes from flags_offset on, the regions' names in ascending order of their
// numbers. Invalid sizes and a file too short for the array are InvalidRegionFlags.
[[nodiscard]] std::expected<kel_geometry::RegionFlags, kel_geometry::ErrorReport> read_region_flags(
    ByteSource& source, const GocadGeomInfo& info);

// Node flags of a stratigraphic grid: node_count 4-byte words from the first byte on, handed
// over as raw bytes; "Corrupt node flags file.".
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> read_node_flags(
    ByteSource& source, std::uint64_t node_count, const PieceSink<std::uint8_t>& sink);

// Points of a stratigraphic grid: point_count times three big-endian 32-bit floats; z is negated
// unless the object's z axis points up. "Corrupt point file.".
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> read_points(
    ByteSource& source, std::uint64_t point_count, bool z_positive_elevation,
    const PieceSink<kel_geometry::Point>& sink);

}  // namespace kel_parsers::gocad
