// The upload collection: parts stream to the server as a reader builds them.
#include "kel_network/sending_geometry/collection.hpp"

#include <fmt/format.h>

#include <array>
#include <kel_helper/tracing.hpp>

namespace kel_network::sending_geometry {
namespace {

// Streams a collection of geometry parts to the server while it is being built. open_collection
// opens the stream and sends a header; the create methods then append parts that send through the
// same sink and name the collection as their owner. The push and add methods work on the last part
// alone, so a part must be filled before the next one is created. finish_collection flushes the
// parts in order, sends the footer and marks the collection finished; one destroyed before that
// cancels its call.
constexpr std::string_view kCollectionTarget = "kel_network::sending_geometry::collection";

// Indexed by part.index(), so the names must stand in the order of CollectionPart's alternatives.
// The array's size follows the variant, but a new alternative without a name here would show up as
// empty text.
constexpr std::array<std::string_view, std::variant_size_v<CollectionPart>> kKindNames{
    "PointSet", "Tin", "MultiLine", "Tetrahedral", "Voxet", "SGrid"};

GeometryMetadata metadata_of(const kel_geometry::GeometrySource& source) {
  return GeometryMetadata{source.name(), source.origin(), source.attributes(),
                          source.z_axis_type() == kel_geometry::ZAxisType::Temporal};
}

}  // namespace

// Uses the part up: flush takes the sender by move, so the part must not be fed afterwards.
std::expected<void, ErrorReport> flush_part(CollectionPart part) {
  return std::visit([](auto& sender) { return flush(std::move(sender)); }, part);
}

UploadCollection::UploadCollection(UploadOptions options, PartId id, UploadSink sink,
                                   std::vector<UploadProperty> properties,
                                   GeometryMetadata metadata, CreateCallCanceller canceller)
    : options_(std::move(options)),
      id_(id),
      sink_(std::move(sink)),
      properties_(std::move(properties)),
      metadata_(std::move(metadata)),
      canceller_(std::move(canceller)) {}

// The moved-from collection is still destroyed, with finished_ possibly false, and its destructor
// would then cancel. Exchanging the canceller for a fresh one keeps that from ending the call
// which now belongs to the new object.
UploadCollection::UploadCollection(UploadCollection&& other) noexcept
    : options_(std::move(other.options_)),
      id_(other.id_),
      sink_(std::move(other.sink_)),
      parts_(std::move(other.parts_)),
      properties_(std::move(other.properties_)),
      metadata_(std::move(other.metadata_)),
      canceller_(std::exchange(other.canceller_, CreateCallCanceller())),
      finished_(other.finished_) {
  // Moving from an optional leaves it engaged with a moved-from value. The reset makes the old
  // object count as having no sink, which add_part and finish_collection test for.
  other.sink_.reset();
}

UploadCollection::~UploadCollection() {
  // Cancel before the parts and the sink are released: a stream that merely ended could look
  // complete to a server, a cancelled one never does.
  if (!finished_) canceller_.cancel();
}

std::expected<UploadCollection, ErrorReport> UploadCollection::new_with_existing_sink(
    UploadOptions options, UploadSink sink, std::vector<UploadProperty> properties,
    GeometryMetadata metadata, std::optional<PartId> belongs_to, CreateCallCanceller canceller) {
  kel_helper::tracing::Span span("new_with_existing_sink");
  const PartId id = new_part_id();
  // Built before the options, properties and metadata are moved into the collection below. The id
  // in this header is the one the parts name as owner and the footer repeats.
  auto header = make_header(options, metadata, proto::SubdividedGeometry, properties, std::nullopt,
                            id, belongs_to);
  UploadCollection collection(std::move(options), id, std::move(sink), std::move(properties),
                              std::move(metadata), std::move(canceller));
  // If the header can't be sent, the local collection is destroyed unfinished, and its destructor
  // cancels the call.
  if (auto sent = collection.sink_->send(std::move(header), kChannelShouldBeOpen); !sent) {
    return std::unexpected(std::move(sent.error()));
  }
  return collection;
}

// Name, origin and the kind of z axis come from the collection; only the attributes are merged
// with the part's own.
GeometryMetadata UploadCollection::part_metadata(kel_geometry::AttributeList attributes) const {
  return GeometryMetadata{
      metadata_.name, metadata_.origin,
      kel_geometry::merge_attributes(metadata_.attributes, std::move(attributes)),
      metadata_.temporal_z_axis};
}

// Shared by the create methods: `open` gets the merged metadata, options, properties, sink and
// owner id, and returns the new sender. If it fails, parts_ stays as it was and the previous part
// remains the last one.
template <typename Open>
std::expected<void, ErrorReport> UploadCollection::add_part(kel_geometry::AttributeList attributes,
                                                            Open&& open) {
  // The sink is gone once the collection has been moved from.
  if (!sink_) return std::unexpected(ErrorReport::message(std::string(kChannelShouldBeOpen)));
  // The sink is passed as an lvalue, so a lambda that takes it by value works on a copy, and the
  // collection keeps its own handle for later parts and the footer.
  auto sender = open(part_metadata(std::move(attributes)), options_,
                     std::span<const UploadProperty>(properties_), *sink_, std::optional(id_));
  if (!sender) return std::unexpected(std::move(sender.error()));
  // Growing the vector may move the senders, so a pointer from last_part_as holds only until the
  // next part is added.
  parts_.emplace_back(std::move(*sender));
  return {};
}

std::expected<void, ErrorReport> UploadCollection::create_pointset(
    kel_geometry::AttributeList attributes) {
  kel_helper::tracing::Span span("create_pointset");
  return add_part(std::move(attributes), [](auto&&... args) {
    return PointsSender::new_with_existing_sink(std::forward<decltype(args)>(args)...);
  });
}

std::expected<void, ErrorReport> UploadCollection::create_multi_line(
    kel_geometry::AttributeList attributes) {
  kel_helper::tracing::Span span("create_multi_line");
  // The texts are built only when tracing is on. The attributes must be logged here, before they
  // are moved into add_part, where they are merged with the collection's.
  if (kel_helper::tracing::enabled()) {
    kel_helper::tracing::emit(kel_helper::tracing::Level::debug, kCollectionTarget,
                              "Sending attributes: attrs: " + attributes_debug_text(attributes));
  }
  return add_part(std::move(attributes), [](auto metadata, const auto& options, auto properties,
                                            auto sink, auto owner) {
    if (kel_helper::tracing::enabled()) {
      kel_helper::tracing::emit(kel_helper::tracing::Level::debug, kCollectionTarget,
                                "Metadata: metadata: " + debug_text(metadata));
    }
    return MultiLineSender::new_with_existing_sink(std::move(metadata), options, properties,
                                                   proto::MultiLine, std::move(sink), owner);
  });
}

std::expected<void, ErrorReport> UploadCollection::create_tin(
    kel_geometry::AttributeList attributes) {
  kel_helper::tracing::Span span("create_tin");
  return add_part(std::move(attributes), [](auto metadata, const auto& options, auto properties,
                                            auto sink, auto owner) {
    return TinSender::new_with_existing_sink(std::move(metadata), options, properties, proto::Tin,
                                             std::move(sink), owner);
  });
}

std::expected<void, ErrorReport> UploadCollection::create_tetrahedral(
    kel_geometry::AttributeList attributes) {
  kel_helper::tracing::Span span("create_tetrahedral");
  return add_part(std::move(attributes), [](auto metadata, const auto& options, auto properties,
                                            auto sink, auto owner) {
    return TetrahedralSender::new_with_existing_sink(std::move(metadata), options, properties,
                                                     proto::Tetrahedral, std::move(sink), owner);
  });
}

std::expected<void, ErrorReport> UploadCollection::create_voxet(
    kel_geometry::GridBound bound, kel_geometry::GridOrientation orientation,
    std::optional<kel_geometry::RegionFlags> region_flags,
    std::optional<kel_geometry::ElevationGrid> elevation, kel_geometry::AttributeList attributes) {
  kel_helper::tracing::Span span("create_voxet");
  // The lambda moves the captured flags and elevation out, so it can run only once; add_part calls
  // it at most once, and not at all when the sink is gone.
  return add_part(std::move(attributes),
                  [&](auto metadata, const auto& options, auto properties, auto sink, auto owner) {
                    return GridSender::new_with_existing_sink(
                        std::move(metadata), options, properties, bound, orientation,
                        std::move(region_flags), std::move(elevation), std::move(sink), owner);
                  });
}

std::expected<void, ErrorReport> UploadCollection::create_sgrid(
    kel_geometry::GridBound bound, std::optional<kel_geometry::RegionFlags> region_flags,
    bool has_node_flags, std::vector<kel_geometry::SplitFaceHeader> split_faces,
    kel_geometry::PropertyAlignment property_alignment, kel_geometry::AttributeList attributes) {
  kel_helper::tracing::Span span("create_sgrid");
  // Region flags and split faces are moved out of the captures, which again relies on add_part
  // calling the lambda no more than once.
  return add_part(std::move(attributes), [&](auto metadata, const auto& options, auto properties,
                                             auto sink, auto owner) {
    return SGridSender::new_with_existing_sink(
        std::move(metadata), options, properties, bound, std::move(region_flags), has_node_flags,
        std::move(sink), owner, std::move(split_faces), property_alignment);
  });
}

// Gives access to the last part if it is of the wanted kind. An empty collection yields
// EmptyCollection; another kind yields a text made from the action, such as "Cannot push a
// triangle into the last part, which is a PointSet". The pointer refers into parts_ and isn't
// owned by the caller.
template <typename Kind>
std::expected<Kind*, ErrorReport> UploadCollection::last_part_as(std::string_view action) {
  if (parts_.empty()) {
    return std::unexpected(ErrorReport(kel_geometry::geometry_errors::EmptyCollection{}));
  }
  auto& part = parts_.back();
  if (auto* kind = std::get_if<Kind>(&part)) return kind;
  return std::unexpected(ErrorReport::message(
      fmt::format("Cannot {} the last part, which is a {}", action, kKindNames[part.index()])));
}

std::expected<std::uint64_t, ErrorReport> UploadCollection::push_point(
    const kel_geometry::Point& point) {
  // Four kinds of part take free points, so they are tried in turn. Grid parts are not among them:
  // SGrid nodes go through push_sgrid_point.
  if (!parts_.empty()) {
    auto& part = parts_.back();
    if (auto* points = std::get_if<PointsSender>(&part)) return points->push_point(point);
    if (auto* line = std::get_if<MultiLineSender>(&part)) return line->push_point(point);
    if (auto* tin = std::get_if<TinSender>(&part)) return tin->push_point(point);
    if (auto* mesh = std::get_if<TetrahedralSender>(&part)) return mesh->push_point(point);
  }
  // Reached with no part or with a grid as the last one. A PointsSender has been ruled out above,
  // so this call serves to produce the matching error.
  auto points = last_part_as<PointsSender>("push a point into");
  if (!points) return std::unexpected(std::move(points.error()));
  return (*points)->push_point(point);
}

std::expected<std::uint64_t, ErrorReport> UploadCollection::push_segment(
    const kel_geometry::Segment& segment) {
  auto line = last_part_as<MultiLineSender>("push a segment into");
  if (!line) return std::unexpected(std::move(line.error()));
  return (*line)->push_primitive(segment.indices);
}

std::expected<std::uint64_t, ErrorReport> UploadCollection::push_triangle(
    const kel_geometry::Triangle& triangle) {
  auto tin = last_part_as<TinSender>("push a triangle into");
  if (!tin) return std::unexpected(std::move(tin.error()));
  return (*tin)->push_primitive(triangle.indices);
}

std::expected<std::uint64_t, ErrorReport> UploadCollection::push_tetrahedron(
    const kel_geometry::Tetrahedron& tetrahedron) {
  auto mesh = last_part_as<TetrahedralSender>("push a tetrahedron into");
  if (!mesh) return std::unexpected(std::move(mesh.error()));
  return (*mesh)->push_primitive(tetrahedron.indices);
}

std::expected<std::uint64_t, ErrorReport> UploadCollection::add_property_value(
    std::size_t property, kel_geometry::PropertyValue value) {
  if (parts_.empty()) {
    return std::unexpected(ErrorReport(kel_geometry::geometry_errors::EmptyCollection{}));
  }
  // Senders of all kinds take property values, so no kind is checked here. visit calls the lambda
  // once, for the alternative held, which is why the value can be moved.
  return std::visit(
      [&](auto& sender) { return sender.add_property_value(property, std::move(value)); },
      parts_.back());
}

std::expected<void, ErrorReport> UploadCollection::add_float32_values(
    std::size_t property, std::span<const float> values) {
  if (parts_.empty()) {
    return std::unexpected(ErrorReport(kel_geometry::geometry_errors::EmptyCollection{}));
  }
  return std::visit([&](auto& sender) { return sender.add_float32_values(property, values); },
                    parts_.back());
}

std::expected<void, ErrorReport> UploadCollection::reserve_elevations(std::uint64_t) {
  // Heights stream in batches; there is nothing to reserve, but the part must be a voxet.
  auto voxet = last_part_as<GridSender>("reserve heights in");
  if (!voxet) return std::unexpected(std::move(voxet.error()));
  return {};
}

// A missing height is passed on to the sender as it is, not dropped here. An empty result is the
// sender's answer and no error.
std::expected<std::optional<std::uint64_t>, ErrorReport> UploadCollection::push_elevation(
    std::optional<double> height) {
  auto voxet = last_part_as<GridSender>("push a height into");
  if (!voxet) return std::unexpected(std::move(voxet.error()));
  return (*voxet)->push_elevation_value(height);
}

std::expected<std::uint64_t, ErrorReport> UploadCollection::push_sgrid_point(
    const kel_geometry::Point& point) {
  auto grid = last_part_as<SGridSender>("push a node position into");
  if (!grid) return std::unexpected(std::move(grid.error()));
  return (*grid)->push_point(point);
}

std::expected<kel_geometry::SplitNodeAdded, ErrorReport> UploadCollection::add_sgrid_split_node(
    kel_geometry::IndexedSplitNode node) {
  auto grid = last_part_as<SGridSender>("add a split node to");
  if (!grid) return std::unexpected(std::move(grid.error()));
  auto added = (*grid)->push_split_node(node);
  if (!added) return std::unexpected(std::move(added.error()));
  // The second number is returned one higher than the sender gave it, the first unchanged: a pair
  // of 7 and 2 becomes 7 and 3.
  return kel_geometry::SplitNodeAdded{added->first, added->second + 1};
}

// The first argument is ignored; the result is the sender's number for the face, or its error.
std::expected<std::uint64_t, ErrorReport> UploadCollection::split_face_index(
    std::uint64_t, bool sided, std::string face_name) {
  // The split faces were declared with the grid; name and sidedness find the position, as the
  // in-memory grid finds its split face.
  auto grid = last_part_as<SGridSender>("add a split face to");
  if (!grid) return std::unexpected(std::move(grid.error()));
  return (*grid)->split_face_number(face_name, sided);
}

std::expected<bool, ErrorReport> UploadCollection::add_sgrid_cell_face(
    std::uint64_t face_set, std::uint64_t cell_index,
    kel_geometry::FaceOrientation face_orientation) {
  auto grid = last_part_as<SGridSender>("add a cell face to");
  if (!grid) return std::unexpected(std::move(grid.error()));
  auto pushed =
      (*grid)->push_split_face_cell(kel_geometry::CellFace{face_orientation, cell_index}, face_set);
  if (!pushed) return std::unexpected(std::move(pushed.error()));
  // Tells whether the sender answered with a number; the number itself is dropped.
  return pushed->has_value();
}

std::expected<std::optional<std::uint64_t>, ErrorReport> UploadCollection::add_sgrid_node_flags(
    std::span<const std::uint8_t> element) {
  auto grid = last_part_as<SGridSender>("add node flags to");
  if (!grid) return std::unexpected(std::move(grid.error()));
  return (*grid)->push_node_flags(element);
}

// Takes the collection by value and so ends it whatever the outcome. A return before finished_ is
// set destroys it unfinished, which cancels the call instead of letting it pass for complete.
std::expected<void, ErrorReport> finish_collection(UploadCollection collection) {
  kel_helper::tracing::Span span("finish_collection");
  auto parts = std::move(collection.parts_);
  for (auto& part : parts) {
    // Parts are flushed in the order they were created. The first failure ends the loop, so later
    // parts are not flushed and no footer follows.
    if (auto flushed = flush_part(std::move(part)); !flushed) {
      kel_helper::tracing::event(kel_helper::tracing::Level::error, kCollectionTarget, "error: {}",
                                 flushed.error().text());
      return flushed;
    }
  }
  // Releases the flushed senders, and the sink handles they hold, before the footer goes out.
  parts.clear();
  if (!collection.sink_) {
    return std::unexpected(ErrorReport::message(std::string(kFailedToSendToChannel)));
  }
  std::string footer_id;
  // The same id as in the header, so that the footer closes this collection and not one of its
  // parts.
  set_uuid_bytes(footer_id, collection.id_);
  // Moved into a local so that the handle is released when this function returns; the reset leaves
  // the collection without one.
  auto sink = std::move(*collection.sink_);
  collection.sink_.reset();
  if (auto sent = sink.send(make_footer_msg(std::move(footer_id)), kFailedToSendToChannel); !sent) {
    return sent;
  }
  // The footer is in: releasing the last handle now ends the request stream cleanly.
  collection.finished_ = true;
  return {};
}

// Opens the stream, declares the properties and hands both to new_with_existing_sink, which sends
// the header. If the stream can't be opened, the error is returned before anything is declared.
std::expected<UploadCollection, ErrorReport> open_collection(
    UploadTarget& target, const kel_geometry::GeometrySource& source,
    std::vector<kel_geometry::GeometryProperty> properties) {
  auto metadata = metadata_of(source);
  auto opened = open_upload_stream(target.context);
  if (!opened) return std::unexpected(std::move(opened.error()));
  std::vector<UploadProperty> declared;
  declared.reserve(properties.size());
  for (auto& property : properties) {
    // Takes a separate item from the target's context for each property, in the order given, so
    // the positions in `declared` match those in the caller's list.
    declared.push_back(UploadProperty{std::move(property), next_shared_item(target.context)});
  }
  // The options are copied, so the target keeps its own. The empty owner marks a collection that
  // belongs to no other part.
  return UploadCollection::new_with_existing_sink(target.options, std::move(opened->sink),
                                                  std::move(declared), std::move(metadata),
                                                  std::nullopt, std::move(opened->canceller));
}

}  // namespace kel_network::sending_geometry
