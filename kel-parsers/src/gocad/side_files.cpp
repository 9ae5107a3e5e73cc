// Decoding the binary side files of GOCAD grids.
#include "kel_parsers/gocad/side_files.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "kel_helper/tracing.hpp"
#include "kel_parsers/lib/side_file_path.hpp"
#include "kel_parsers/lib/utf8.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::gocad {
namespace {

using kel_geometry::ErrorReport;

// Decodes big-endian binary side files in bounded pieces. A reader turns a value count into an
// exact byte total, refusing one that overflows; SizedPieces then fills a buffer from the
// ByteSource, keeps the running count and reports an error if the input ends early or runs past
// the total. Each accepted piece is converted and handed to the caller's sink, whose own error
// stops the read. Because the size is settled only at the end, a sink may already have received
// values when a read fails. Other functions here pick the points file name and split nodes out of
// parsed records.
std::uint32_t be_u32(const std::byte* bytes) {
  return (std::to_integer<std::uint32_t>(bytes[0]) << 24) |
         (std::to_integer<std::uint32_t>(bytes[1]) << 16) |
         (std::to_integer<std::uint32_t>(bytes[2]) << 8) | std::to_integer<std::uint32_t>(bytes[3]);
}

// The shift is done in int after promotion, so the high byte cannot overflow; the cast then gives
// the sign. Bytes FF FE make 65534, which becomes -2.
std::int16_t be_i16(const std::byte* bytes) {
  return static_cast<std::int16_t>((std::to_integer<std::uint16_t>(bytes[0]) << 8) |
                                   std::to_integer<std::uint16_t>(bytes[1]));
}

// Reinterprets the assembled bits instead of converting the number: bytes 3F 80 00 00 give 1.0,
// not 1065353216.
float be_f32(const std::byte* bytes) {
  return std::bit_cast<float>(be_u32(bytes));
}

// Reads whole pieces of `piece_size` bytes (the last may be shorter) and hands each to
// `decode`; the file must hold exactly `total` bytes. `fail` makes the caller's message.
template <typename Decode, typename Fail>
std::expected<void, ErrorReport> read_pieces(ByteSource& source, std::uint64_t total,
                                             std::size_t piece_size, Decode decode, Fail fail) {
  // One buffer serves all pieces, so the span given to `decode` holds its bytes only until the
  // next read.
  std::vector<std::byte> buffer(piece_size);
  SizedPieces pieces(total, fail);
  while (true) {
    auto piece = pieces.next(source, buffer);
    if (!piece) return std::unexpected(std::move(piece.error()));
    // An empty piece is a finished read whose size SizedPieces has already compared with the
    // total; a wrong size arrives as an error above.
    if (piece->empty()) return {};
    if (auto decoded = decode(*piece); !decoded) return std::unexpected(std::move(decoded.error()));
  }
}

// Gives nullopt when the product does not fit 64 bits. Without this, 2^62 elements of 4 bytes
// would wrap to a total of 0 and an empty file would pass as complete.
std::optional<std::uint64_t> byte_total(std::uint64_t count, std::uint64_t element_size) {
  std::uint64_t total = 0;
  if (__builtin_mul_overflow(count, element_size, &total)) return std::nullopt;
  return total;
}

// `element_size` is the width in the file and need not equal sizeof(T): a point takes 12 bytes
// there. `piece_size` has to be a multiple of it, or a full piece would end inside an element and
// be refused.
template <typename T, typename Convert>
std::expected<void, ErrorReport> read_elements(ByteSource& source, std::uint64_t count,
                                               std::size_t element_size, std::size_t piece_size,
                                               const PieceSink<T>& sink, Convert convert,
                                               const std::function<ErrorReport()>& fail) {
  const auto total = byte_total(count, element_size);
  if (!total) return std::unexpected(fail());
  // Kept outside the lambda so that its storage is reused from piece to piece; the values are
  // overwritten once the next piece is converted.
  std::vector<T> values;
  return read_pieces(
      source, *total, piece_size,
      [&](std::span<const std::byte> piece) -> std::expected<void, ErrorReport> {
        // Catches a file cut inside an element before the sink sees that piece: with 12-byte
        // elements, a last piece of 30 bytes leaves 6 over and fails.
        if (piece.size() % element_size != 0) return std::unexpected(fail());
        values.resize(piece.size() / element_size);
        for (std::size_t i = 0; i < values.size(); ++i) {
          values[i] = convert(piece.data() + i * element_size);
        }
        return sink(values);
      },
      fail);
}

// Converts a piece of whole big-endian values and hands them to the sink.
template <typename T, typename Convert>
std::expected<void, ErrorReport> decode_values(std::span<const std::byte> piece,
                                               const PieceSink<T>& sink, Convert convert) {
  // Takes sizeof(T) as the stored width, which fits the 2-byte and 4-byte types used here. The
  // division would drop a trailing partial value, so read_piece checks the remainder beforehand.
  std::vector<T> values(piece.size() / sizeof(T));
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = convert(piece.data() + i * sizeof(T));
  return sink(values);
}

// The alternative held by the sink chooses the conversion. Float is reached by elimination, so a
// further alternative in PropertySink needs its own branch, as std::get would throw for it.
std::expected<void, ErrorReport> decode_property_piece(std::span<const std::byte> piece,
                                                       const PropertySink& sink) {
  if (const auto* shorts = std::get_if<PieceSink<std::int16_t>>(&sink)) {
    return decode_values(piece, *shorts, be_i16);
  }
  if (const auto* words = std::get_if<PieceSink<std::uint32_t>>(&sink)) {
    return decode_values(piece, *words, be_u32);
  }
  return decode_values(piece, std::get<PieceSink<float>>(sink), be_f32);
}

// Has to agree with the types decode_property_piece converts to, since both the expected file size
// and the remainder check rest on this width.
std::size_t value_size_of(const PropertySink& sink) {
  return std::holds_alternative<PieceSink<std::int16_t>>(sink) ? 2 : 4;
}

std::expected<void, ErrorReport> read_property(ByteSource& source, std::string_view name,
                                               std::uint64_t count, PropertySink sink) {
  PropertyFileReader reader(source, name, count, std::move(sink));
  std::vector<std::byte> buffer(property_piece_size);
  while (true) {
    auto more = reader.read_piece(buffer);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return {};
  }
}

}  // namespace

// Returns a view into `buffer`, or an empty span at the end. With a total of 10 and a buffer of 4,
// the pieces are 4, 4 and 2 bytes; the last is short, so the fourth call reads nothing, finds 10
// equal to 10 and ends.
std::expected<std::span<const std::byte>, ErrorReport> SizedPieces::next(
    ByteSource& source, std::span<std::byte> buffer) {
  // A size mismatch sets `ended_` too, and later calls then return an empty span, so a caller has
  // to stop at the first error.
  if (ended_) return std::span<const std::byte>{};
  std::size_t got = 0;
  // After a short piece the input has ended; it is not asked again.
  if (!short_piece_seen_) {
    auto read = read_full(source, buffer);
    if (!read) return std::unexpected(std::move(read.error()));
    got = *read;
  }
  // Reached after a short piece or when a read yields nothing. The latter happens when the size is
  // a multiple of the buffer: 8 bytes in buffers of 4 take a third read to find the end.
  if (got == 0) {
    ended_ = true;
    if (read_so_far_ != total_) {
      kel_helper::tracing::event(kel_helper::tracing::Level::warn, trace_target,
                                 "side file holds {} bytes, {} expected", read_so_far_, total_);
      return std::unexpected(fail_());
    }
    return std::span<const std::byte>{};
  }
  // Counted before the piece is returned, so a piece that crosses the total is withheld whole,
  // including its bytes that lie within the total.
  read_so_far_ += got;
  if (read_so_far_ > total_) {
    ended_ = true;
    kel_helper::tracing::event(kel_helper::tracing::Level::warn, trace_target,
                               "side file holds more than the {} bytes expected", total_);
    return std::unexpected(fail_());
  }
  short_piece_seen_ = got < buffer.size();
  return std::span<const std::byte>(buffer.data(), got);
}

// Keeps a pointer to `source`, which must outlive the reader, but copies the name. `countable_`
// and `pieces_` use `value_size_`, so the class must declare it before them. An overflowing count
// leaves a total of 0, and `countable_` keeps that from being taken for an empty property.
PropertyFileReader::PropertyFileReader(ByteSource& source, std::string_view property_name,
                                       std::uint64_t value_count, PropertySink sink)
    : source_(&source),
      value_size_(value_size_of(sink)),
      countable_(byte_total(value_count, value_size_).has_value()),
      pieces_(byte_total(value_count, value_size_).value_or(0),
              [name = std::string(property_name)] {
                return ErrorReport::message("Failed to read property " + name);
              }),
      sink_(std::move(sink)) {}

// Yields true after one piece has gone through the sink and false at the end, letting the caller
// decide when to read on. The buffer's size should be a multiple of the value width, or a full
// piece fails the remainder check.
std::expected<bool, ErrorReport> PropertyFileReader::read_piece(std::span<std::byte> buffer) {
  if (!countable_) return std::unexpected(pieces_.failure());
  if (pieces_.ended()) return false;
  auto piece = pieces_.next(*source_, buffer);
  if (!piece) return std::unexpected(std::move(piece.error()));
  if (piece->empty()) return false;
  if (piece->size() % value_size_ != 0) return std::unexpected(pieces_.failure());
  if (auto decoded = decode_property_piece(*piece, sink_); !decoded) {
    return std::unexpected(std::move(decoded.error()));
  }
  return true;
}

// Refuses an empty piece as well as a ragged one: 8 bytes give two values, while 0 or 6 give
// nullopt.
std::optional<std::vector<std::uint32_t>> read_be_u32_values(std::span<const std::byte> piece) {
  if (piece.size() < 4 || piece.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint32_t> values(piece.size() / 4);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = be_u32(piece.data() + 4 * i);
  return values;
}

std::optional<std::vector<std::int16_t>> read_i16_values(std::span<const std::byte> piece) {
  if (piece.size() < 2 || piece.size() % 2 != 0) return std::nullopt;
  std::vector<std::int16_t> values(piece.size() / 2);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = be_i16(piece.data() + 2 * i);
  return values;
}

// The first POINTS_FILE entry decides and later ones are not looked at. The name is returned as an
// owned string, so it does not depend on the records.
std::expected<std::string, ErrorReport> find_points_file(std::span<const GocadRecord> records) {
  for (const auto& record : records) {
    const auto* entry = std::get_if<records::PropertyEntry>(&record);
    if (entry == nullptr || entry->name != "POINTS_FILE") continue;
    // A bare POINTS_FILE line names no file.
    if (entry->values.empty()) break;
    if (!is_valid_utf8(entry->values[0])) {
      return std::unexpected(ErrorReport::message("Could not convert POINTS_FILE name to utf8"));
    }
    return std::string(entry->values[0]);
  }
  return std::unexpected(ErrorReport::message("Points file not found"));
}

std::expected<kel_geometry::SplitNode, ErrorReport> to_split_node_entry(const GocadRecord& record) {
  const auto* node = std::get_if<records::SplitNodeData>(&record);
  if (node == nullptr) return std::unexpected(ErrorReport::message("Not a split node line."));
  kel_geometry::SplitNode entry;
  entry.grid_point = kel_geometry::GridPoint{node->i, node->j, node->k};
  entry.data.destination = kel_geometry::Point{node->x, node->y, node->z};
  entry.data.node_number = node->node;
  // std::copy does not check the destination, so `shifted_cells` must have room for all of the
  // node's flags.
  std::copy(std::begin(node->flags), std::end(node->flags), entry.data.shifted_cells.begin());
  return entry;
}

// Opens the path that resolve_side_file makes of the name, not the raw name; a name it refuses is
// returned as an error with no open tried.
std::expected<BufferedFile, ErrorReport> open_side_file(const std::filesystem::path& folder,
                                                        std::string_view name) {
  auto relative = resolve_side_file(name);
  if (!relative) return std::unexpected(std::move(relative.error()));
  return open_buffered_file(folder, relative->string());
}

// The sink's element type selects the decoding, here 2 bytes a value: 1000 values need a file of
// exactly 2000 bytes.
std::expected<void, ErrorReport> read_short_property_values(ByteSource& source,
                                                            std::string_view property_name,
                                                            std::uint64_t value_count,
                                                            const PieceSink<std::int16_t>& sink) {
  return read_property(source, property_name, value_count, sink);
}

std::expected<void, ErrorReport> read_float_property_values(ByteSource& source,
                                                            std::string_view property_name,
                                                            std::uint64_t value_count,
                                                            const PieceSink<float>& sink) {
  return read_property(source, property_name, value_count, sink);
}

// Expects the same 4 bytes a value as the float reader, but keeps the bits as an unsigned integer.
std::expected<void, ErrorReport> read_word_property_values(ByteSource& source,
                                                           std::string_view property_name,
                                                           std::uint64_t value_count,
                                                           const PieceSink<std::uint32_t>& sink) {
  return read_property(source, property_name, value_count, sink);
}

std::expected<void, ErrorReport> read_height_values(ByteSource& source, std::uint64_t value_count,
                                                    const PieceSink<float>& sink) {
  const auto fail = [] { return ErrorReport::message("Failed to read elevation data"); };
  return read_elements<float>(source, value_count, 4, height_piece_size, sink, be_f32, fail);
}

std::expected<kel_geometry::RegionFlags, ErrorReport> read_region_flags(ByteSource& source,
                                                                        const GocadGeomInfo& info) {
  const auto corrupt = [] {
    return ErrorReport(kel_geometry::geometry_errors::InvalidRegionFlags{});
  };
  // A missing element size or array length gets a default that the check below refuses, whereas a
  // missing offset means the start of the file.
  const std::int64_t esize = info.flags_esize.value_or(0);
  const std::int64_t length = info.flags_array_length.value_or(-1);
  const std::int64_t offset = info.flags_offset.value_or(0);
  // A piece must hold at least one element, or reading would never advance.
  if (esize <= 0 || static_cast<std::uint64_t>(esize) > region_flags_piece_limit || length < 0 ||
      offset < 0) {
    return std::unexpected(corrupt());
  }
  const auto element_size = static_cast<std::size_t>(esize);
  const auto total = byte_total(static_cast<std::uint64_t>(length), element_size);
  if (!total) return std::unexpected(corrupt());

  // Sorts a copy, as `info` is const. Names are passed on in order of region number, and regions
  // sharing a number keep their given order.
  std::vector<Region> regions = info.regions;
  std::stable_sort(regions.begin(), regions.end(),
                   [](const Region& a, const Region& b) { return a.number < b.number; });
  std::vector<std::string> names;
  names.reserve(regions.size());
  for (auto& region : regions) names.push_back(std::move(region.name));
  auto flags = kel_geometry::new_region_flags(std::move(names), element_size);
  if (!flags) return std::unexpected(std::move(flags.error()));

  if (auto moved = source.seek(static_cast<std::uint64_t>(offset)); !moved) {
    return std::unexpected(std::move(moved.error()));
  }
  // Rounds the limit down to whole elements, so that a full piece never splits one: a limit of
  // 1000 with 3-byte elements would give 999.
  const std::size_t piece_size = region_flags_piece_limit / element_size * element_size;
  // The declared array may be followed by other data; only its bytes are read.
  LimitedSource declared(source, *total);
  auto read = read_pieces(
      declared, *total, piece_size,
      [&](std::span<const std::byte> piece) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(piece.data());
        return kel_geometry::push_region_flag_data(
            *flags, std::vector<std::uint8_t>(bytes, bytes + piece.size()));
      },
      corrupt);
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(*flags);
}

// Expects 4 bytes a node and passes them on unconverted. The sink's span points into the read
// buffer, so it must use or copy the bytes before returning.
std::expected<void, ErrorReport> read_node_flags(ByteSource& source, std::uint64_t node_count,
                                                 const PieceSink<std::uint8_t>& sink) {
  const auto fail = [] { return ErrorReport::message("Corrupt node flags file."); };
  const auto total = byte_total(node_count, 4);
  if (!total) return std::unexpected(fail());
  return read_pieces(
      source, *total, node_flags_piece_size,
      [&](std::span<const std::byte> piece) -> std::expected<void, ErrorReport> {
        if (piece.size() % 4 != 0) return std::unexpected(fail());
        return sink(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()));
      },
      fail);
}

std::expected<void, ErrorReport> read_points(ByteSource& source, std::uint64_t point_count,
                                             bool z_positive_elevation,
                                             const PieceSink<kel_geometry::Point>& sink) {
  // Negates z when it is not positive upwards, so a stored 1500 becomes -1500; x and y are left
  // alone.
  const double z_sign = z_positive_elevation ? 1.0 : -1.0;
  const auto fail = [] { return ErrorReport::message("Corrupt point file."); };
  return read_elements<kel_geometry::Point>(
      source, point_count, 12, points_piece_size, sink,
      [z_sign](const std::byte* bytes) {
        return kel_geometry::Point{be_f32(bytes), be_f32(bytes + 4), be_f32(bytes + 8) * z_sign};
      },
      fail);
}

}  // namespace kel_parsers::gocad
