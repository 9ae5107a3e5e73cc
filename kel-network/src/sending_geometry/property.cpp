// Property values with their missing marks, batched per property.
#include "kel_network/sending_geometry/property.hpp"

#include <algorithm>
#include <kel_helper/tracing.hpp>
#include <utility>

#include "kel_network/sending_geometry/buffer.hpp"

namespace kel_network::sending_geometry {
namespace {

// Collects property values in one typed store per property, with a parallel list of missing marks,
// and sends both as a batch whenever kBatchSize is reached. init_property_buffers turns
// declarations into Property objects, which pass values on to their PropertyBuffer under a fixed
// number. A property without a feature id has no buffer and drops its values quietly. flush_all
// sends the incomplete last batches and uses the properties up.
constexpr std::string_view kPropertyBufferTarget =
    "kel_network::sending_geometry::buffer::property_buffer";

// Room for values at creation, by value type: about 4 KB of the type, the whole batch for
// booleans.
constexpr std::size_t initial_room(kel_geometry::PropertyType type) {
  // For example, 512 doubles of 8 bytes and 1024 floats of 4 bytes both make 4096 bytes, and 170
  // entries of 24 bytes, a common size for a vector, make 4080.
  switch (type) {
    case kel_geometry::PropertyType::Int:
    case kel_geometry::PropertyType::Float64:
      return 512;
    case kel_geometry::PropertyType::Float32:
      return 1024;
    case kel_geometry::PropertyType::Bool:
      return kBatchSize;
    default:
      return 170;
  }
}

template <std::size_t... I>
PropertyValues empty_values(std::size_t index, std::index_sequence<I...>) {
  // Turns a run-time index into a choice of alternative: the fold compares it with each position
  // and emplaces where they are equal. An index past the end would leave the first alternative in
  // place.
  PropertyValues values;
  ((I == index ? (values.template emplace<I>(), void()) : void()), ...);
  return values;
}

// The property batch member each alternative of PropertyValues fills.
constexpr proto::PropertyBuffer::BufferCase kValueMembers[] = {
    proto::PropertyBuffer::kInts,      proto::PropertyBuffer::kFloats,
    proto::PropertyBuffer::kFloats32,  proto::PropertyBuffer::kBools,
    proto::PropertyBuffer::kStrings,   proto::PropertyBuffer::kVecInts,
    proto::PropertyBuffer::kVecFloats, proto::PropertyBuffer::kVecFloats32,
    proto::PropertyBuffer::kVecBools};
// Catches a missing or surplus entry but not a wrong order, so the table must be kept in the order
// of the variant by hand.
static_assert(std::size(kValueMembers) == std::variant_size_v<PropertyValues>);

template <typename Store>
auto as_span(const Store& store) {
  // Booleans have a store of their own because std::vector<bool> packs its bits and cannot be
  // viewed as a span.
  if constexpr (std::is_same_v<Store, BoolValues>) {
    return store.span();
  } else {
    return std::span<const typename Store::value_type>(store);
  }
}

}  // namespace

// Allocates the whole batch at once, as push_back never grows the array.
BoolValues::BoolValues() : data_(std::make_unique<bool[]>(kBatchSize)) {}

// Has no bounds check: the store must be emptied by the time it holds kBatchSize values, which
// send_if_full does after each added value.
void BoolValues::push_back(bool value) {
  data_[size_++] = value;
}

// The number of the type picks the alternative, so PropertyType and PropertyValues must list their
// types in the same order.
PropertyBuffer::PropertyBuffer(kel_geometry::PropertyType type, const PartId& id, UploadSink sink)
    : id_(id),
      values_(empty_values(static_cast<std::size_t>(type),
                           std::make_index_sequence<std::variant_size_v<PropertyValues>>{})),
      sink_(std::move(sink)) {
  kel_helper::tracing::Span span("new");
  const std::size_t room = initial_room(type);
  missing_.reserve(room);
  std::visit([room](auto& store) { store.reserve(room); }, values_);
}

std::expected<std::uint64_t, ErrorReport> PropertyBuffer::add(kel_geometry::PropertyValue value,
                                                              std::uint32_t property_number) {
  // Comparing indexes works because both variants follow one order; the given one holds an
  // optional of the type that the store holds.
  if (value.index() != values_.index()) {
    return std::unexpected(ErrorReport(kel_geometry::geometry_errors::PropertyTypeMissmatch{}));
  }
  // Ids run on across batches, since sending a batch does not reset the counter.
  const std::uint64_t id = next_id_++;
  std::visit(
      [&](auto& store) {
        using Value = typename std::decay_t<decltype(store)>::value_type;
        auto& given = std::get<std::optional<Value>>(value);
        // A missing value still takes an id and a place, filled with a default, so marks and
        // values stay aligned: 5 followed by a missing integer gives the values 5, 0 and the marks
        // 0, 1.
        missing_.push_back(given ? 0 : 1);
        store.push_back(given ? std::move(*given) : Value{});
      },
      values_);
  if (auto sent = send_if_full(property_number); !sent) {
    return std::unexpected(std::move(sent.error()));
  }
  return id;
}

std::expected<void, ErrorReport> PropertyBuffer::add_float32s(std::span<const float> values,
                                                              std::uint32_t property_number) {
  // An empty span succeeds before the type is checked, even on a property of another type.
  if (values.empty()) return {};
  auto* store = std::get_if<std::vector<float>>(&values_);
  if (store == nullptr) {
    return std::unexpected(ErrorReport(kel_geometry::geometry_errors::PropertyTypeMissmatch{}));
  }
  while (!values.empty()) {
    // Takes what fits into the current batch: with 100 places left and 120 values given, the first
    // round takes 100 and sends, the second takes 20. At least one place is free each time,
    // because a full batch is cleared as soon as it is reached.
    const std::size_t taken = std::min(values.size(), kBatchSize - missing_.size());
    store->insert(store->end(), values.begin(), values.begin() + taken);
    missing_.resize(missing_.size() + taken, 0);
    next_id_ += taken;
    values = values.subspan(taken);
    if (auto sent = send_if_full(property_number); !sent) return sent;
  }
  return {};
}

std::expected<void, ErrorReport> PropertyBuffer::send_if_full(std::uint32_t property_number) {
  if (missing_.size() < kBatchSize) return {};
  kel_helper::tracing::event(kel_helper::tracing::Level::trace, kPropertyBufferTarget,
                             "Send buffer");
  // The message is built before the stores are cleared, and they are cleared before the send.
  // After a failed send the buffer is therefore empty and the batch is not tried again.
  auto message = make_message(property_number, sink_);
  missing_.clear();
  std::visit([](auto& store) { store.clear(); }, values_);
  return sink_.send(std::move(message), kReceiverGone);
}

std::expected<void, ErrorReport> PropertyBuffer::flush_prop(std::uint32_t property_number) && {
  kel_helper::tracing::Span span("flush_prop");
  // Moving the sink into a local releases the handle on return, even when there is nothing to
  // send.
  UploadSink sink = std::move(sink_);
  if (missing_.empty()) return {};
  return sink.send(make_message(property_number, sink), kFailedToSendToChannel);
}

// Takes the sink as a parameter because flush_prop has already moved the member away.
UploadMessage PropertyBuffer::make_message(std::uint32_t property_number,
                                           const UploadSink& sink) const {
  UploadMessage message =
      sink.reusable_message({UploadMessage::kPropertyBuffer, kValueMembers[values_.index()]});
  std::visit(
      [&](const auto& store) { fill_property_buffer(message, id_, missing_, as_span(store)); },
      values_);
  message.mutable_property_buffer()->set_property_number(property_number);
  return message;
}

Property::Property(std::string name, kel_geometry::PropertyType type,
                   kel_geometry::PropertyAlignment alignment)
    : name_(std::move(name)), type_(type), alignment_(alignment) {}

void Property::initialize_buffer(UploadSink sink, std::uint32_t property_number, const PartId& id) {
  kel_helper::tracing::Span span("initialize_buffer");
  buffer_.reset();
  buffer_.emplace(type_, id, std::move(sink));
  number_ = property_number;
}

std::expected<std::uint64_t, ErrorReport> Property::add(kel_geometry::PropertyValue value) {
  // Without a buffer the value is dropped unchecked and the id is 0, so a 0 does not prove that
  // anything was stored.
  if (!buffer_) return 0;
  return buffer_->add(std::move(value), number_);
}

std::expected<void, ErrorReport> Property::add_float32s(std::span<const float> values) {
  if (!buffer_) return {};
  return buffer_->add_float32s(values, number_);
}

std::expected<void, ErrorReport> Property::flush() && {
  kel_helper::tracing::Span span("flush");
  if (!buffer_) return {};
  // Moved out and reset first, so a second flush finds no buffer and does nothing.
  auto buffer = std::move(*buffer_);
  buffer_.reset();
  return std::move(buffer).flush_prop(number_);
}

std::vector<Property> init_property_buffers(std::span<const UploadProperty> declarations,
                                            const UploadSink& sink, const PartId& id) {
  std::vector<Property> properties;
  properties.reserve(declarations.size());
  std::uint32_t number = 0;
  for (const auto& declaration : declarations) {
    const auto& description = declaration.description;
    auto& property = properties.emplace_back(
        description.name, kel_geometry::property_type(description.data), description.alignment);
    // The number advances only for properties that have an id, yet each declaration gets an
    // element. With ids on the first and third of three, index 2 leads to number 1.
    if (declaration.feature_property_id) property.initialize_buffer(sink, number++, id);
  }
  return properties;
}

std::expected<void, ErrorReport> flush_all(std::vector<Property> properties) {
  for (auto& property : properties) {
    // Stops at the first failure; the properties after it are not flushed.
    if (auto flushed = std::move(property).flush(); !flushed) return flushed;
  }
  return {};
}

// The index is the position in the declarations, not the number sent with the batches.
std::expected<std::uint64_t, ErrorReport> add_property_value(std::span<Property> properties,
                                                             std::size_t index,
                                                             kel_geometry::PropertyValue value) {
  if (index >= properties.size()) {
    return std::unexpected(ErrorReport(kel_geometry::geometry_errors::PropertyNotFound{}));
  }
  return properties[index].add(std::move(value));
}

std::expected<void, ErrorReport> add_float32_values(std::span<Property> properties,
                                                    std::size_t index,
                                                    std::span<const float> values) {
  if (index >= properties.size()) {
    return std::unexpected(ErrorReport(kel_geometry::geometry_errors::PropertyNotFound{}));
  }
  return properties[index].add_float32s(values);
}

}  // namespace kel_network::sending_geometry
