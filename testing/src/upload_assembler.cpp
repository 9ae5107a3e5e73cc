// Order checks and reassembly of one upload stream.
#include "kel_testing/upload_assembler.hpp"

#include <fmt/format.h>

#include <optional>

namespace kel_testing {
namespace {

using Stream = proto::CreateFeatureStream;

// Checked on Headers only. Other items must name the id of an accepted Header, so they need no
// length check of their own.
constexpr std::size_t kIdBytes = 16;

// The result converts to any std::expected with an UploadError, so functions with different value
// types can all return it.
std::unexpected<UploadError> error(std::string message) {
  return std::unexpected(UploadError{std::move(message)});
}

// Reading the bytes as unsigned char keeps values from 0x80 up from turning negative. The bytes
// 0x0A 0xFF give "0aff".
std::string hex(const std::string& bytes) {
  std::string text;
  for (const unsigned char byte : bytes) text += fmt::format("{:02x}", byte);
  return text.empty() ? std::string("(empty)") : text;
}

std::string_view item_name(Stream::MsgCase item) {
  switch (item) {
    case Stream::kHeader:
      return "Header";
    case Stream::kPointBuffer:
      return "PointBuffer";
    case Stream::kPrimitiveBuffer:
      return "PrimitiveBuffer";
    case Stream::kPropertyBuffer:
      return "PropertyBuffer";
    case Stream::kFooter:
      return "Footer";
    case Stream::kFlagsBuffer:
      return "FlagsBuffer";
    case Stream::kElevationBuffer:
      return "ElevationBuffer";
    case Stream::kSplitNodesBuffer:
      return "SplitNodesBuffer";
    case Stream::kCellFacesBuffer:
      return "CellFacesBuffer";
    case Stream::MSG_NOT_SET:
      break;
  }
  return "an empty item";
}

// The buffer member that carries values of a declared property data type.
std::optional<proto::PropertyBuffer::BufferCase> buffer_case_of(int datatype) {
  using B = proto::PropertyBuffer;
  // Takes the type as a plain number, since a header may carry one the enum does not know. Such a
  // type gives nothing, which equals no buffer case, so accept_property refuses every batch for
  // it.
  switch (datatype) {
    case proto::Int:
      return B::kInts;
    case proto::Float64:
      return B::kFloats;
    case proto::Bool:
      return B::kBools;
    case proto::String:
      return B::kStrings;
    case proto::Float32:
      return B::kFloats32;
    case proto::VecInt:
      return B::kVecInts;
    case proto::VecFloat64:
      return B::kVecFloats;
    case proto::VecBool:
      return B::kVecBools;
    case proto::VecFloat32:
      return B::kVecFloats32;
    default:
      return std::nullopt;
  }
}

// Number of values and of missing flags in a batch.
std::pair<std::size_t, std::size_t> batch_sizes(const proto::PropertyBuffer& buffer) {
  // All typed buffers call their flags "missing", but the name of the value list varies, so the
  // count of values is passed in.
  const auto sizes = [](const auto& typed, int values) {
    return std::pair{static_cast<std::size_t>(values),
                     static_cast<std::size_t>(typed.missing_size())};
  };
  using B = proto::PropertyBuffer;
  switch (buffer.buffer_case()) {
    case B::kInts:
      return sizes(buffer.ints(), buffer.ints().ints_size());
    case B::kFloats:
      return sizes(buffer.floats(), buffer.floats().floats_size());
    case B::kBools:
      return sizes(buffer.bools(), buffer.bools().bools_size());
    case B::kStrings:
      return sizes(buffer.strings(), buffer.strings().strings_size());
    case B::kFloats32:
      return sizes(buffer.floats32(), buffer.floats32().floats_size());
    case B::kVecInts:
      return sizes(buffer.vec_ints(), buffer.vec_ints().ints_size());
    case B::kVecFloats:
      return sizes(buffer.vec_floats(), buffer.vec_floats().floats_size());
    case B::kVecFloats32:
      return sizes(buffer.vec_floats32(), buffer.vec_floats32().floats_size());
    case B::kVecBools:
      return sizes(buffer.vec_bools(), buffer.vec_bools().bools_size());
    case B::BUFFER_NOT_SET:
      // Two zeros would pass as matching sizes; accept_property has by then refused a batch
      // without a buffer, because no data type maps to that case.
      break;
  }
  return {0, 0};
}

// Vertices per primitive for the kinds that have primitives.
std::optional<std::size_t> primitive_arity(int feature_type) {
  // A type without an entry here must not have primitives at all; check_complete enforces that.
  switch (feature_type) {
    case proto::MultiLine:
      return 2;
    case proto::Tin:
      return 3;
    case proto::Tetrahedral:
      return 4;
    default:
      return std::nullopt;
  }
}

// Runs at the Footer and not per batch, because primitives may arrive before the points they refer
// to. A geometry without any primitives passes, whatever its type.
std::expected<void, UploadError> check_complete(const UploadedGeometry& geometry,
                                                std::string_view label) {
  const auto arity = primitive_arity(geometry.header.feature_type());
  // Also guards the use of *arity below: past this test, a missing arity means that the list is
  // empty and the loop does not run.
  if (!arity && !geometry.primitives.empty()) {
    return error(
        fmt::format("{} of type {} carries primitives", label, geometry.header.feature_type()));
  }
  for (std::size_t i = 0; i < geometry.primitives.size(); ++i) {
    const auto& primitive = geometry.primitives[i];
    if (primitive.size() != *arity) {
      return error(fmt::format("{}: primitive {} has {} indices, expected {}", label, i,
                               primitive.size(), *arity));
    }
    for (const auto index : primitive) {
      // Indices count from 0. With 3 points, a Tin primitive of 0, 1, 2 passes, while 0, 1, 3 is
      // refused because 3 is not below 3.
      if (index >= geometry.points.size()) {
        return error(fmt::format("{}: primitive {} refers to point {} of {}", label, i, index,
                                 geometry.points.size()));
      }
    }
  }
  return {};
}

// The collection has the part number -1 throughout, also in the recorded stream; parts count from
// 0 in the order of their Headers.
std::string label_of(int part) {
  return part < 0 ? std::string("the collection") : fmt::format("part {}", part);
}

}  // namespace

// Finds the geometry an item belongs to, first the collection and then the parts, and refuses one
// whose Footer has arrived. *part is written only on success. The pointer leads into feature_ and
// must not be kept beyond the current message, since the next part Header may move the parts in
// memory.
std::expected<UploadedGeometry*, UploadError> UploadAssembler::open_geometry(const std::string& id,
                                                                             std::string_view item,
                                                                             int* part) {
  const auto check = [&](UploadedGeometry& geometry,
                         int index) -> std::expected<UploadedGeometry*, UploadError> {
    if (geometry.footer_received) {
      return error(fmt::format("{} for {} after its footer", item, label_of(index)));
    }
    *part = index;
    return &geometry;
  };
  if (feature_.collection.header.id() == id) return check(feature_.collection, -1);
  for (std::size_t i = 0; i < feature_.parts.size(); ++i) {
    if (feature_.parts[i].header.id() == id) return check(feature_.parts[i], static_cast<int>(i));
  }
  return error(fmt::format("{} for the unknown geometry {}", item, hex(id)));
}

// Takes the messages in the order they arrived. The checks sit in a lambda so that every early
// return passes the one place below that marks the stream as broken. After one refused item, each
// later call fails too.
std::expected<void, UploadError> UploadAssembler::accept(const Stream& message) {
  if (broken_) return error("the upload stream is already broken");
  auto result = [&]() -> std::expected<void, UploadError> {
    const auto item = message.msg_case();
    // This also keeps open_geometry from running before a collection exists, when its id is still
    // empty and an item with an empty id would match it.
    if (!started_ && item != Stream::kHeader) {
      return error(fmt::format("the stream began with {} instead of a Header", item_name(item)));
    }
    // The collection's Footer ends the whole stream, so nothing may follow it, not even the Header
    // of a new part.
    if (feature_.collection.footer_received) {
      return error(fmt::format("{} after the collection's footer", item_name(item)));
    }
    int part = -1;
    switch (item) {
      case Stream::kHeader:
        // The handlers for Header, Footer and PropertyBuffer add their own entry to the recorded
        // stream, so these cases return directly instead of reaching the common code at the end.
        return accept_header(message.header());
      case Stream::kFooter:
        return accept_footer(message.footer());
      case Stream::kPropertyBuffer:
        return accept_property(message.property_buffer());
      case Stream::kPointBuffer: {
        auto geometry = open_geometry(message.point_buffer().id(), "PointBuffer", &part);
        if (!geometry) return std::unexpected(geometry.error());
        for (const auto& point : message.point_buffer().points()) {
          (*geometry)->points.push_back({point.x(), point.y(), point.z()});
        }
        // Counts messages, not points, so a batch without points counts too. Two batches of 100
        // and 50 points leave 150 points and a count of 2.
        ++(*geometry)->point_batches;
        break;
      }
      case Stream::kPrimitiveBuffer: {
        auto geometry = open_geometry(message.primitive_buffer().id(), "PrimitiveBuffer", &part);
        if (!geometry) return std::unexpected(geometry.error());
        for (const auto& primitive : message.primitive_buffer().primitives()) {
          (*geometry)->primitives.emplace_back(primitive.indices().begin(),
                                               primitive.indices().end());
        }
        ++(*geometry)->primitive_batches;
        break;
      }
      case Stream::kFlagsBuffer: {
        const auto& buffer = message.flags_buffer();
        auto geometry = open_geometry(buffer.id(), "FlagsBuffer", &part);
        if (!geometry) return std::unexpected(geometry.error());
        (*geometry)->flags[buffer.flag_kind()] += buffer.flag_data();
        break;
      }
      case Stream::kElevationBuffer: {
        const auto& buffer = message.elevation_buffer();
        auto geometry = open_geometry(buffer.id(), "ElevationBuffer", &part);
        if (!geometry) return std::unexpected(geometry.error());
        // Checked before the merge, so that after several batches the flag at a position still
        // belongs to the value at the same position.
        if (buffer.data().missing_size() != buffer.data().floats_size()) {
          return error(fmt::format("ElevationBuffer with {} values and {} missing flags",
                                   buffer.data().floats_size(), buffer.data().missing_size()));
        }
        (*geometry)->elevation.MergeFrom(buffer.data());
        break;
      }
      case Stream::kSplitNodesBuffer: {
        const auto& buffer = message.split_nodes_buffer();
        auto geometry = open_geometry(buffer.id(), "SplitNodesBuffer", &part);
        if (!geometry) return std::unexpected(geometry.error());
        (*geometry)->split_nodes.insert((*geometry)->split_nodes.end(),
                                        buffer.split_nodes().begin(), buffer.split_nodes().end());
        break;
      }
      case Stream::kCellFacesBuffer: {
        const auto& buffer = message.cell_faces_buffer();
        auto geometry = open_geometry(buffer.id(), "CellFacesBuffer", &part);
        if (!geometry) return std::unexpected(geometry.error());
        auto& faces = (*geometry)->cell_faces[buffer.face_number()];
        // Batches with the same face number are joined in the order they arrive.
        faces.insert(faces.end(), buffer.cell_faces().begin(), buffer.cell_faces().end());
        break;
      }
      case Stream::MSG_NOT_SET:
        return error("an item without content");
    }
    // Comes after the item was stored, so the recorded stream holds accepted items only, in order
    // of arrival.
    if (item != Stream::kHeader && item != Stream::kFooter && item != Stream::kPropertyBuffer) {
      feature_.stream.push_back({item, part});
    }
    return {};
  }();
  if (!result) broken_ = true;
  return result;
}

// The first Header opens the collection and every later one opens a part. Nothing is stored until
// all checks have passed.
std::expected<void, UploadError> UploadAssembler::accept_header(const proto::Header& header) {
  if (header.id().size() != kIdBytes) {
    return error(fmt::format("a Header whose id has {} bytes instead of 16", header.id().size()));
  }
  if (!started_) {
    if (header.has_belongs_to_collection()) {
      return error("the first Header belongs to a collection that was never opened");
    }
    started_ = true;
    feature_.collection.header = header;
    feature_.stream.push_back({Stream::kHeader, -1});
    return {};
  }
  if (!header.has_belongs_to_collection()) {
    return error("a second Header that belongs to no collection");
  }
  // Parts can belong only to the collection itself, never to another part, so the tree is one
  // level deep.
  if (header.belongs_to_collection() != feature_.collection.header.id()) {
    return error(fmt::format("a Header that belongs to the unknown collection {}",
                             hex(header.belongs_to_collection())));
  }
  // Ids must be unique, here and among the parts below, because open_geometry stops at the first
  // match: items meant for a second geometry with the same id would land in the first.
  if (header.id() == feature_.collection.header.id()) {
    return error("a part Header with the collection's own id");
  }
  for (const auto& part : feature_.parts) {
    if (part.header.id() == header.id()) {
      return error(fmt::format("a second Header for part {}", hex(header.id())));
    }
  }
  UploadedGeometry part;
  part.header = header;
  feature_.parts.push_back(std::move(part));
  // Computed after the push, so the first part gets 1 - 1 = 0, its index in the list.
  feature_.stream.push_back({Stream::kHeader, static_cast<int>(feature_.parts.size()) - 1});
  return {};
}

// Checks the number, type and flags of a batch before touching the geometry, then appends the
// batch to the values its property already has.
std::expected<void, UploadError> UploadAssembler::accept_property(
    const proto::PropertyBuffer& buffer) {
  int part = -1;
  auto geometry = open_geometry(buffer.id(), "PropertyBuffer", &part);
  if (!geometry) return std::unexpected(geometry.error());
  const auto& declared = (*geometry)->header.properties();
  // The number is an index into the properties that the geometry's own Header declares: with two
  // declared, 0 and 1 are valid and 2 is refused.
  if (buffer.property_number() >= static_cast<std::uint32_t>(declared.size())) {
    return error(fmt::format("PropertyBuffer for property {} of {}, which declares {}",
                             buffer.property_number(), label_of(part), declared.size()));
  }
  const auto& header = declared[static_cast<int>(buffer.property_number())];
  if (buffer_case_of(header.tpe()) != buffer.buffer_case()) {
    return error(fmt::format("PropertyBuffer for property {} ({}) of {} carries the wrong type",
                             buffer.property_number(), header.name(), label_of(part)));
  }
  const auto [values, missing] = batch_sizes(buffer);
  if (values != missing) {
    return error(
        fmt::format("PropertyBuffer with {} values and {} missing flags", values, missing));
  }
  auto& properties = (*geometry)->properties;
  // The first batch for any property creates entries for all declared ones, each with its header,
  // so a property number can be used directly as an index whatever order the batches come in.
  if (properties.size() < static_cast<std::size_t>(declared.size())) {
    properties.resize(static_cast<std::size_t>(declared.size()));
    for (int i = 0; i < declared.size(); ++i)
      properties[static_cast<std::size_t>(i)].header = declared[i];
  }
  auto& property = properties[buffer.property_number()];
  // MergeFrom appends lists of the same kind but would drop the earlier values if the kind
  // changed. The type check above rules that out, as every batch must match the declared type.
  property.values.MergeFrom(buffer);
  ++property.batches;
  // Adds up over the batches: 100 values and then 50 give a value_count of 150 with batches at 2.
  property.value_count += values;
  feature_.stream.push_back({proto::CreateFeatureStream::kPropertyBuffer, part});
  return {};
}

// Closes one geometry. The flag that blocks further items is set only after all checks, so a
// refused Footer does not mark the geometry as closed.
std::expected<void, UploadError> UploadAssembler::accept_footer(const proto::Footer& footer) {
  int part = -1;
  auto geometry = open_geometry(footer.id(), "Footer", &part);
  if (!geometry) return std::unexpected(geometry.error());
  // Parts may close in any order, but the collection must close last; finish() relies on this and
  // looks only at the collection's Footer.
  if (part < 0) {
    for (std::size_t i = 0; i < feature_.parts.size(); ++i) {
      if (!feature_.parts[i].footer_received) {
        return error(fmt::format("the collection's Footer came before the Footer of part {}", i));
      }
    }
  }
  if (auto complete = check_complete(**geometry, label_of(part)); !complete) return complete;
  // Properties that never received a value still belong to the geometry.
  auto& properties = (*geometry)->properties;
  const auto& declared = (*geometry)->header.properties();
  // The list is either empty or already complete, because accept_property fills it in one go. The
  // loop therefore adds every declared property or none.
  for (int i = static_cast<int>(properties.size()); i < declared.size(); ++i) {
    properties.push_back(UploadedProperty{declared[i], {}, 0, 0});
  }
  (*geometry)->footer_received = true;
  feature_.stream.push_back({proto::CreateFeatureStream::kFooter, part});
  return {};
}

// Hands over the feature by moving it out, so it is callable only on an rvalue, as in
// std::move(assembler).finish(), and the assembler must not be used afterwards.
std::expected<UploadedFeature, UploadError> UploadAssembler::finish() && {
  // Tested first, so that a stream refused halfway is reported as broken and not as merely lacking
  // its Footer.
  if (broken_) return error("the upload stream is broken");
  if (!started_) return error("the upload stream ended before its Header");
  if (!feature_.collection.footer_received) {
    return error("the upload stream ended without the collection's Footer");
  }
  return std::move(feature_);
}

}  // namespace kel_testing
