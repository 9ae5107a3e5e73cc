// The upload implementation of GeometryCollection: one feature streamed to the server while a
// reader builds it. Opening starts the create call and sends the collection's header; every
// create sends the new part's header; the reader's pushes go straight into the last part's
// sender; finish_collection flushes the parts in creation order and sends the footer.
//
// The import driver's side:
//
//   auto [results, result_receiver] = kel_helper::make_bounded_channel<CreateCallHandle>(1);
//   UploadTarget target{options, UploadContext{ids, cursor, std::move(results), connection}};
//   auto collection = open_collection(target, source, properties);    // usually in the reader
//   ... the reader fills *collection; on its failure the collection is dropped: call cancelled
//   auto finished = finish_collection(std::move(*collection));
//   auto call = result_receiver.try_receive();                      // the call's handle
//   auto result = call->wait();                                      // the server's reply
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <kel_geometry/geometry_collection.hpp>
#include <kel_geometry/geometry_kinds.hpp>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kel_network/sending_geometry/create_call.hpp"
#include "kel_network/sending_geometry/grids.hpp"
#include "kel_network/sending_geometry/header.hpp"
#include "kel_network/sending_geometry/mesh.hpp"
#include "kel_network/sending_geometry/points.hpp"
#include "kel_network/sending_geometry/s_grids.hpp"

namespace kel_network::sending_geometry {

// What the driver lends a reader for its one upload.
struct UploadTarget {
  UploadOptions options;
  UploadContext context;
};

// One part of a collection upload, in the order of the geometry kinds.
using CollectionPart = std::variant<PointsSender, TinSender, MultiLineSender, TetrahedralSender,
                                    GridSender, SGridSender>;

[[nodiscard]] std::expected<void, ErrorReport> flush_part(CollectionPart part);

class UploadCollection final : public kel_geometry::GeometryCollection {
 public:
  UploadCollection(UploadCollection&&) noexcept;
  UploadCollection& operator=(UploadCollection&&) = delete;
  UploadCollection(const UploadCollection&) = delete;
  UploadCollection& operator=(const UploadCollection&) = delete;
  // An unfinished collection cancels its create call: the server never keeps half a feature.
  ~UploadCollection() override;

  // On an open stream: sends the collection's header (feature type SubdividedGeometry, no
  // belongs-to) before it returns. `canceller` is the call to cancel if this collection is
  // released unfinished.
  [[nodiscard]] static std::expected<UploadCollection, ErrorReport> new_with_existing_sink(
      UploadOptions options, UploadSink sink, std::vector<UploadProperty> properties,
      GeometryMetadata metadata, std::optional<PartId> belongs_to,
      CreateCallCanceller canceller = {});

  [[nodiscard]] const PartId& id() const { return id_; }
  [[nodiscard]] std::size_t part_count() const { return parts_.size(); }
  [[nodiscard]] std::span<const UploadProperty> properties() const { return properties_; }

  [[nodiscard]] std::expected<void, ErrorReport> create_pointset(
      kel_geometry::AttributeList attributes) override;
  [[nodiscard]] std::expected<void, ErrorReport> create_multi_line(
      kel_geometry::AttributeList attributes) override;
  [[nodiscard]] std::expected<void, ErrorReport> create_tin(
      kel_geometry::AttributeList attributes) override;
  [[nodiscard]] std::expected<void, ErrorReport> create_tetrahedral(
      kel_geometry::AttributeList attributes) override;
  [[nodiscard]] std::expected<void, ErrorReport> create_voxet(
      kel_geometry::GridBound bound, kel_geometry::GridOrientation orientation,
      std::optional<kel_geometry::RegionFlags> region_flags,
      std::optional<kel_geometry::ElevationGrid> elevation,
      kel_geometry::AttributeList attributes) override;
  [[nodiscard]] std::expected<void, ErrorReport> create_sgrid(
      kel_geometry::GridBound bound, std::optional<kel_geometry::RegionFlags> region_flags,
      bool has_node_flags, std::vector<kel_geometry::SplitFaceHeader> split_faces,
      kel_geometry::PropertyAlignment property_alignment,
      kel_geometry::AttributeList attributes) override;

  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> push_point(
      const kel_geometry::Point& point) override;
  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> push_segment(
      const kel_geometry::Segment& segment) override;
  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> push_triangle(
      const kel_geometry::Triangle& triangle) override;
  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> push_tetrahedron(
      const kel_geometry::Tetrahedron& tetrahedron) override;
  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> add_property_value(
      std::size_t property, kel_geometry::PropertyValue value) override;
  [[nodiscard]] std::expected<void, ErrorReport> add_float32_values(
      std::size_t property, std::span<const float> values) override;
  [[nodiscard]] std::expected<void, ErrorReport> reserve_elevations(std::uint64_t n) override;
  [[nodiscard]] std::expected<std::optional<std::uint64_t>, ErrorReport> push_elevation(
      std::optional<double> height) override;
  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> push_sgrid_point(
      const kel_geometry::Point& point) override;
  [[nodiscard]] std::expected<kel_geometry::SplitNodeAdded, ErrorReport> add_sgrid_split_node(
      kel_geometry::IndexedSplitNode node) override;
  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> split_face_index(
      std::uint64_t len, bool sided, std::string face_name) override;
  [[nodiscard]] std::expected<bool, ErrorReport> add_sgrid_cell_face(
      std::uint64_t face_set, std::uint64_t cell_index,
      kel_geometry::FaceOrientation face_orientation) override;
  [[nodiscard]] std::expected<std::optional<std::uint64_t>, ErrorReport> add_sgrid_node_flags(
      std::span<const std::uint8_t> element) override;

  // Flushes every part in creation order, then sends the collection's footer and releases the
  // collection's handle on the channel. The first part error ends it: later parts are released
  // unsent, no footer goes out, and the create call is cancelled.
  friend std::expected<void, ErrorReport> finish_collection(UploadCollection collection);

 private:
  UploadCollection(UploadOptions options, PartId id, UploadSink sink,
                   std::vector<UploadProperty> properties, GeometryMetadata metadata,
                   CreateCallCanceller canceller);

  [[nodiscard]] GeometryMetadata part_metadata(kel_geometry::AttributeList attributes) const;
  // Opens a sender with `open(metadata, options, properties, sink, belongs_to)` and appends it.
  template <typename Open>
  [[nodiscard]] std::expected<void, ErrorReport> add_part(kel_geometry::AttributeList attributes,
                                                          Open&& open);
  template <typename Kind>
  [[nodiscard]] std::expected<Kind*, ErrorReport> last_part_as(std::string_view action);

  UploadOptions options_;
  PartId id_;
  std::optional<UploadSink> sink_;
  std::vector<CollectionPart> parts_;
  std::vector<UploadProperty> properties_;
  GeometryMetadata metadata_;
  CreateCallCanceller canceller_;
  bool finished_ = false;
};

[[nodiscard]] std::expected<void, ErrorReport> finish_collection(UploadCollection collection);

// Opens one upload on the target: starts the create call (its handle goes to the driver's
// result channel), pairs each declared property with the next feature property id of the
// context, and sends the collection's header. The header's name is the options' name.
[[nodiscard]] std::expected<UploadCollection, ErrorReport> open_collection(
    UploadTarget& target, const kel_geometry::GeometrySource& source,
    std::vector<kel_geometry::GeometryProperty> properties);

}  // namespace kel_network::sending_geometry
