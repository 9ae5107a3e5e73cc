// Operations gather in one PartOperations message, runs of points and of segments in one packed
// field each, and go once the message holds about kBatchBytes.
#include "relayed_collection.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "import_channel.hpp"
#include "wire/wire_values.hpp"

namespace kel_parsers::gis_reader {
namespace {

using kel_geometry::ErrorReport;

// Bytes a point and a segment add to a packed run.
constexpr std::size_t kPointBytes = 3 * sizeof(double);
// Ten bytes is the longest a protobuf varint gets, so small indices fill a batch less than
// batch_bytes_ says.
constexpr std::size_t kSegmentBytes = 2 * 10;

// Builds the error that the unsupported operations and list values return; `what` completes the
// sentence, as in "does not relay a TIN to the import".
ErrorReport not_relayed(std::string_view what) {
  return ErrorReport::message(fmt::format("The GIS reader does not relay {} to the import", what));
}

}  // namespace

::kq::gis_wire::PartOperation& RelayedCollection::next_operation(std::size_t bytes) {
  // Adds an empty operation for the caller to fill. The flush comes first, since it resets the
  // byte count and empties the batch the returned reference points into. An operation larger than
  // kBatchBytes is still accepted and simply starts a batch of its own. Clearing both run pointers
  // ends any open run, so points pushed after, say, a property value start a new operation and the
  // import replays everything in the order it was made.
  if (batch_bytes_ + bytes > kBatchBytes) flush();
  batch_bytes_ += bytes;
  points_ = nullptr;
  segments_ = nullptr;
  return *batch_.add_operations();
}

// Indices count from 0 within each part, so every counter goes back to zero when a part is
// created; values left over from the previous part would give the caller wrong indices.
void RelayedCollection::start_part() {
  has_part_ = true;
  points_in_part_ = 0;
  segments_in_part_ = 0;
  std::fill(property_values_.begin(), property_values_.end(), 0);
}

std::expected<void, ErrorReport> RelayedCollection::create_pointset(
    kel_geometry::AttributeList attributes) {
  // Encoded before the operation is added, because its size decides whether the current batch has
  // to go first. Success here means only that the operation is queued: the import checks it when
  // it replays it.
  wire::Attributes encoded;
  to_wire(attributes, encoded);
  *next_operation(encoded.ByteSizeLong()).mutable_create_pointset() = std::move(encoded);
  start_part();
  return {};
}

std::expected<void, ErrorReport> RelayedCollection::create_multi_line(
    kel_geometry::AttributeList attributes) {
  // As for a pointset, the encoded size is needed before next_operation is called, and the
  // counters restart once the part is queued.
  wire::Attributes encoded;
  to_wire(attributes, encoded);
  *next_operation(encoded.ByteSizeLong()).mutable_create_multi_line() = std::move(encoded);
  start_part();
  return {};
}

void RelayedCollection::set_part_name(std::string_view name) {
  next_operation(name.size()).set_part_name(std::string(name));
}

std::expected<std::uint64_t, ErrorReport> RelayedCollection::push_point(
    const kel_geometry::Point& point) {
  // Extends the open run or starts another. The point that would cross kBatchBytes gets a new run
  // in the same batch, as next_operation(0) flushes only when the count is already past the limit.
  // With 8 bytes left, this point brings the count to 16 over, and the next point flushes and
  // starts afresh at 24.
  if (points_ == nullptr || batch_bytes_ + kPointBytes > kBatchBytes) {
    points_ = next_operation(0).mutable_points();
  }
  batch_bytes_ += kPointBytes;
  points_->add_xyz(point.x);
  points_->add_xyz(point.y);
  points_->add_xyz(point.z);
  // The index is the count before this point, 0 for a part's first, and does not depend on which
  // batch the point travels in.
  return points_in_part_++;
}

std::expected<std::uint64_t, ErrorReport> RelayedCollection::push_segment(
    const kel_geometry::Segment& segment) {
  // Works as push_point does, with its own run pointer. Starting a segment run closes the point
  // run, so pushing all points and then all segments packs far better than alternating them, which
  // costs one operation for each.
  if (segments_ == nullptr || batch_bytes_ + kSegmentBytes > kBatchBytes) {
    segments_ = next_operation(0).mutable_segments();
  }
  batch_bytes_ += kSegmentBytes;
  // The indices go out unchecked; whether they name points of the part is for the import's
  // collection to decide.
  segments_->add_ends(segment.indices[0]);
  segments_->add_ends(segment.indices[1]);
  return segments_in_part_++;
}

std::expected<std::uint64_t, ErrorReport> RelayedCollection::add_property_value(
    std::size_t property, kel_geometry::PropertyValue value) {
  wire::PropertyValue encoded;
  // Encoding comes first, so a list value is refused before anything is added to the batch.
  if (!to_wire(property, value, encoded)) return std::unexpected(not_relayed("a list value"));
  *next_operation(encoded.ByteSizeLong()).mutable_property_value() = std::move(encoded);
  // The value has been queued by now even for a property that was not declared, and the import's
  // collection judges it. This test only keeps the count below from reading past the vector.
  if (property >= property_values_.size()) return 0;
  return property_values_[property]++;
}

void RelayedCollection::flush() {
  // With nothing gathered no message is sent, so flushing twice in a row does no harm.
  if (batch_.operations_size() == 0) return;
  send_to_import(FromReader::operations, batch_);
  batch_.Clear();
  batch_bytes_ = 0;
  // Both pointers lead into the batch that was just cleared; left set, the next point or segment
  // would be written to an operation that is no longer part of it.
  points_ = nullptr;
  segments_ = nullptr;
}

// This and the refusals below return an error without touching the batch or the counters, so
// operations gathered earlier still go out at the next flush.
std::expected<void, ErrorReport> RelayedCollection::create_tin(kel_geometry::AttributeList) {
  return std::unexpected(not_relayed("a TIN"));
}
std::expected<void, ErrorReport> RelayedCollection::create_tetrahedral(
    kel_geometry::AttributeList) {
  return std::unexpected(not_relayed("a tetrahedral mesh"));
}
std::expected<void, ErrorReport> RelayedCollection::create_voxet(
    kel_geometry::GridBound, kel_geometry::GridOrientation,
    std::optional<kel_geometry::RegionFlags>, std::optional<kel_geometry::ElevationGrid>,
    kel_geometry::AttributeList) {
  return std::unexpected(not_relayed("a voxet"));
}
std::expected<void, ErrorReport> RelayedCollection::create_sgrid(
    kel_geometry::GridBound, std::optional<kel_geometry::RegionFlags>, bool,
    std::vector<kel_geometry::SplitFaceHeader>, kel_geometry::PropertyAlignment,
    kel_geometry::AttributeList) {
  return std::unexpected(not_relayed("a stratigraphic grid"));
}
std::expected<std::uint64_t, ErrorReport> RelayedCollection::push_triangle(
    const kel_geometry::Triangle&) {
  return std::unexpected(not_relayed("a triangle"));
}
std::expected<std::uint64_t, ErrorReport> RelayedCollection::push_tetrahedron(
    const kel_geometry::Tetrahedron&) {
  return std::unexpected(not_relayed("a tetrahedron"));
}
// Heights are refused at the reservation as well as at each push, with the same text, so a caller
// learns of it before it supplies any.
std::expected<void, ErrorReport> RelayedCollection::reserve_elevations(std::uint64_t) {
  return std::unexpected(not_relayed("heights"));
}
std::expected<std::optional<std::uint64_t>, ErrorReport> RelayedCollection::push_elevation(
    std::optional<double>) {
  return std::unexpected(not_relayed("heights"));
}
std::expected<std::uint64_t, ErrorReport> RelayedCollection::push_sgrid_point(
    const kel_geometry::Point&) {
  return std::unexpected(not_relayed("a grid point"));
}
std::expected<kel_geometry::SplitNodeAdded, ErrorReport> RelayedCollection::add_sgrid_split_node(
    kel_geometry::IndexedSplitNode) {
  return std::unexpected(not_relayed("a split node"));
}
std::expected<std::uint64_t, ErrorReport> RelayedCollection::split_face_index(std::uint64_t, bool,
                                                                              std::string) {
  return std::unexpected(not_relayed("a split face"));
}
std::expected<bool, ErrorReport> RelayedCollection::add_sgrid_cell_face(
    std::uint64_t, std::uint64_t, kel_geometry::FaceOrientation) {
  return std::unexpected(not_relayed("a cell face"));
}
std::expected<std::optional<std::uint64_t>, ErrorReport> RelayedCollection::add_sgrid_node_flags(
    std::span<const std::uint8_t>) {
  return std::unexpected(not_relayed("node flags"));
}

}  // namespace kel_parsers::gis_reader
