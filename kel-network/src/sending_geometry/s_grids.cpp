// Stratigraphic-grid parts.
#include "kel_network/sending_geometry/s_grids.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <kel_geometry/node_flags.hpp>
#include <kel_helper/tracing.hpp>

#include "kel_network/geometry_conversions.hpp"
#include "kel_network/sending_geometry/grids.hpp"
#include "part.hpp"

namespace kel_network::sending_geometry {
namespace {

// Sends a stratigraphic grid as one part whose header describes the extra data: bounds, region
// flags, node flag size and split faces. The sender then batches points, properties, split nodes,
// optional node flags and one run of cell faces per split face. The position of a split face in
// the list given at creation is its number throughout, in the header, in the lookups by name and
// in the batch targets. flush sends what is left in a fixed order and closes the part.
proto::GridExtras sgrid_extras(const kel_geometry::GridBound& bound,
                               const std::optional<kel_geometry::RegionFlags>& region_flags,
                               bool has_node_flags,
                               const std::vector<kel_geometry::SplitFaceHeader>& split_faces,
                               kel_geometry::PropertyAlignment alignment) {
  proto::GridExtras extras;
  *extras.mutable_bounds() = grid_bound_to_proto(bound);
  if (region_flags)
    *extras.mutable_region_flags_header() = region_flags_header_to_proto(*region_flags);
  extras.set_node_flags_esize(has_node_flags ? kel_geometry::node_flag_element_size : 0);
  for (const auto& face : split_faces) {
    *extras.add_split_faces_metadata() = split_face_header_to_proto(face);
  }
  extras.set_sgrid_prop_alignment(property_alignment_to_proto(alignment));
  return extras;
}

}  // namespace

SGridSender::SGridSender(PartId id, UploadSink sink, std::vector<Property> properties,
                         std::optional<kel_geometry::RegionFlags> region_flags, bool has_node_flags,
                         std::vector<kel_geometry::SplitFaceHeader> split_faces)
    : id_(id),
      sink_(sink),
      properties_(std::move(properties)),
      region_flags_(std::move(region_flags)),
      points_(BatchTarget{id}, sink),
      split_nodes_(BatchTarget{id}, sink),
      split_faces_(std::move(split_faces)) {
  // The buffer exists only for grids with node flags; push_node_flags and flush take its absence
  // to mean that there are none.
  if (has_node_flags) node_flags_.emplace(BatchTarget{id, proto::NodeFlags}, sink);
  // Reads the member, as the parameter of nearly the same name has been moved from by now.
  cell_faces_.reserve(split_faces_.size());
  for (std::size_t n = 0; n < split_faces_.size(); ++n) {
    // The position n goes into the batch target, which ties the cells to the split face at the
    // same place in the header.
    cell_faces_.emplace_back(BatchTarget{id, proto::Other, n}, sink);
  }
}

std::expected<SGridSender, ErrorReport> SGridSender::new_with_existing_sink(
    std::optional<GeometryMetadata> metadata, const UploadOptions& options,
    std::span<const UploadProperty> properties, const kel_geometry::GridBound& bound,
    std::optional<kel_geometry::RegionFlags> region_flags, bool has_node_flags, UploadSink sink,
    std::optional<PartId> belongs_to, std::vector<kel_geometry::SplitFaceHeader> split_faces,
    kel_geometry::PropertyAlignment property_alignment) {
  // Checked before the header goes out, so a refused grid leaves no trace in the stream.
  const bool aligned = std::all_of(properties.begin(), properties.end(), [&](const auto& p) {
    return p.description.alignment == property_alignment;
  });
  // Covers properties without a feature id as well, although they are never sent; an empty list
  // passes.
  if (!aligned) return std::unexpected(ErrorReport::message(std::string(kSGridAlignmentMismatch)));
  // Must come before the region flags and split faces are moved into the sender below.
  auto extras = sgrid_extras(bound, region_flags, has_node_flags, split_faces, property_alignment);
  auto started =
      start_part(options, metadata, proto::SGrid, properties, std::move(extras), sink, belongs_to);
  if (!started) return std::unexpected(std::move(started.error()));
  return SGridSender(started->id, std::move(sink), std::move(started->properties),
                     std::move(region_flags), has_node_flags, std::move(split_faces));
}

std::expected<std::optional<std::uint64_t>, ErrorReport> SGridSender::push_node_flags(
    std::span<const std::uint8_t> element) {
  // This comes before the size check, so a grid without node flags accepts an element of any
  // length and reports no index.
  if (!node_flags_) return std::nullopt;
  if (element.size() != kel_geometry::node_flag_element_size) {
    return std::unexpected(ErrorReport::message(std::string(kWrongFlagSize)));
  }
  // The buffer counts single bytes, so dividing by the element size gives the element's index:
  // after two whole elements the third gets 2. It has to be read before the bytes are pushed,
  // because they advance the counter.
  const std::uint64_t index = node_flags_->next_id() / kel_geometry::node_flag_element_size;
  for (const std::uint8_t byte : element) {
    if (auto pushed = node_flags_->push(byte); !pushed) {
      return std::unexpected(std::move(pushed.error()));
    }
  }
  return index;
}

// Returns the node's own index together with the id that the buffer gave it.
std::expected<std::pair<std::uint64_t, std::uint64_t>, ErrorReport> SGridSender::push_split_node(
    const kel_geometry::IndexedSplitNode& node) {
  auto id = split_nodes_.push(node);
  if (!id) return std::unexpected(std::move(id.error()));
  return std::pair(node.index, *id);
}

// Goes by the name alone and returns the first hit. Where two faces share a name and differ in
// sided, the overload that also takes sided is needed to reach the second.
std::expected<std::uint64_t, ErrorReport> SGridSender::split_face_number(
    std::string_view face_name) const {
  const auto found = std::find_if(split_faces_.begin(), split_faces_.end(),
                                  [&](const auto& face) { return face.face_name == face_name; });
  if (found == split_faces_.end()) {
    return std::unexpected(ErrorReport::message(
        fmt::format("Unknown SplitFace ({}) added to sending geometry.", face_name)));
  }
  return static_cast<std::uint64_t>(found - split_faces_.begin());
}

std::expected<std::uint64_t, ErrorReport> SGridSender::split_face_number(std::string_view face_name,
                                                                         bool sided) const {
  const auto found = std::find_if(split_faces_.begin(), split_faces_.end(), [&](const auto& face) {
    return face.face_name == face_name && face.sided == sided;
  });
  if (found == split_faces_.end()) {
    return std::unexpected(ErrorReport::message(
        fmt::format("Unknown SplitFace ({}) added to sending geometry.", face_name)));
  }
  return static_cast<std::uint64_t>(found - split_faces_.begin());
}

std::expected<std::optional<std::uint64_t>, ErrorReport> SGridSender::push_split_face_cell(
    const kel_geometry::CellFace& face, std::uint64_t face_number) {
  // An unknown number is not an error here: the cell is dropped and the result is empty, unlike
  // the lookups by name, which fail.
  if (face_number >= cell_faces_.size()) return std::nullopt;
  auto id = cell_faces_[face_number].push(face);
  if (!id) return std::unexpected(std::move(id.error()));
  return *id;
}

// Takes the sender by value, since its buffers are used up. Any failure returns at once and leaves
// out the later batches and the footer.
std::expected<void, ErrorReport> flush(SGridSender sender) {
  kel_helper::tracing::Span span("flush");
  if (auto sent = std::move(sender.points_).flush(); !sent) return sent;
  if (auto sent = flush_all(std::move(sender.properties_)); !sent) return sent;
  // Region flags are not batched during the upload; they were given whole at creation, and the
  // header holds just their description.
  if (sender.region_flags_) {
    if (auto sent = send_region_flags(*sender.region_flags_, sender.id_, sender.sink_); !sent) {
      return sent;
    }
  }
  if (sender.node_flags_) {
    auto node_flags = std::move(*sender.node_flags_);
    sender.node_flags_.reset();
    if (auto sent = std::move(node_flags).flush(); !sent) return sent;
  }
  if (auto sent = std::move(sender.split_nodes_).flush(); !sent) return sent;
  // Goes through the split faces in the order of their numbers, with an error text of its own for
  // these buffers.
  for (auto& faces : sender.cell_faces_) {
    if (auto sent = std::move(faces).flush(kFailedToSendToBuffer); !sent) return sent;
  }
  return send_footer(std::move(sender.sink_), sender.id_);
}

}  // namespace kel_network::sending_geometry
