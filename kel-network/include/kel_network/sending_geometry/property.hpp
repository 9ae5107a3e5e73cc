// Properties of a geometry part on their way to the server: each uploaded property collects its
// values with their missing marks and sends every 4096 of them as one property batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <kel_geometry/properties.hpp>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kel_network/sending_geometry/upload_sink.hpp"

namespace kel_network::sending_geometry {

// A property as a reader declares it for an upload, with the id of the feature-class property
// it fills. Only properties with such an id are uploaded.
struct UploadProperty {
  kel_geometry::GeometryProperty description;
  std::optional<std::int64_t> feature_property_id;
};

// Contiguous booleans: the batch builder reads them as a span, which std::vector<bool> cannot
// give.
class BoolValues {
 public:
  using value_type = bool;
  BoolValues();
  void reserve(std::size_t) {}
  void push_back(bool value);
  void clear() { size_ = 0; }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::span<const bool> span() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<bool[]> data_;
  std::size_t size_ = 0;
};

// The held values of one property, one alternative per value type in PropertyType order.
using PropertyValues =
    std::variant<std::vector<std::int64_t>, std::vector<double>, std::vector<float>, BoolValues,
                 std::vector<std::string>, std::vector<std::vector<std::int64_t>>,
                 std::vector<std::vector<double>>, std::vector<std::vector<float>>,
                 std::vector<std::vector<bool>>>;

// The upload state of one property: values in the order added, a missing value held as the
// type's zero with its flag 1.
class PropertyBuffer {
 public:
  PropertyBuffer(kel_geometry::PropertyType type, const PartId& id, UploadSink sink);

  // The value's id, from 0. The value that completes a batch of 4096 sends it before returning.
  // A value of another type than the property's is PropertyTypeMissmatch and holds nothing.
  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> add(kel_geometry::PropertyValue value,
                                                              std::uint32_t property_number);
  // Float32 values, all present, as if added one by one: each batch they complete is sent as it
  // completes. A property of another type is PropertyTypeMissmatch and holds nothing.
  [[nodiscard]] std::expected<void, ErrorReport> add_float32s(std::span<const float> values,
                                                              std::uint32_t property_number);
  // The rest as one message (nothing when empty); releases the buffer and its channel handle.
  [[nodiscard]] std::expected<void, ErrorReport> flush_prop(std::uint32_t property_number) &&;

  [[nodiscard]] std::size_t held() const { return missing_.size(); }

 private:
  // Sends the held values once they fill a batch.
  [[nodiscard]] std::expected<void, ErrorReport> send_if_full(std::uint32_t property_number);
  [[nodiscard]] UploadMessage make_message(std::uint32_t property_number,
                                           const UploadSink& sink) const;

  PartId id_;
  std::uint64_t next_id_ = 0;
  std::vector<std::uint8_t> missing_;
  PropertyValues values_;
  UploadSink sink_;
};

class Property {
 public:
  // Declared only: no buffer and no number until its part's sender initialises it.
  Property(std::string name, kel_geometry::PropertyType type,
           kel_geometry::PropertyAlignment alignment);

  // Replaces any earlier buffer.
  void initialize_buffer(UploadSink sink, std::uint32_t property_number, const PartId& id);

  // The value's id; a property that is not uploaded takes every value silently with id 0.
  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> add(kel_geometry::PropertyValue value);

  // The same for a run of Float32 values, all present.
  [[nodiscard]] std::expected<void, ErrorReport> add_float32s(std::span<const float> values);

  // Sends what the buffer still holds; consumes the property.
  [[nodiscard]] std::expected<void, ErrorReport> flush() &&;

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] kel_geometry::PropertyType type() const { return type_; }
  [[nodiscard]] kel_geometry::PropertyAlignment alignment() const { return alignment_; }
  [[nodiscard]] bool is_uploaded() const { return buffer_.has_value(); }
  [[nodiscard]] std::optional<std::uint32_t> number() const {
    return buffer_ ? std::optional(number_) : std::nullopt;
  }

 private:
  std::string name_;
  kel_geometry::PropertyType type_;
  kel_geometry::PropertyAlignment alignment_;
  std::optional<PropertyBuffer> buffer_;
  std::uint32_t number_ = 0;
};

// One Property per declaration, in order; those with a feature property id get buffers and the
// numbers 0, 1, 2, ... in order, which are their positions in the part header's list.
[[nodiscard]] std::vector<Property> init_property_buffers(
    std::span<const UploadProperty> declarations, const UploadSink& sink, const PartId& id);

// Each property's remainder, one property after another in list order. On the first error the
// rest are released unsent and the error is returned.
[[nodiscard]] std::expected<void, ErrorReport> flush_all(std::vector<Property> properties);

// The property at `index` of a part's list, or PropertyNotFound.
[[nodiscard]] std::expected<std::uint64_t, ErrorReport> add_property_value(
    std::span<Property> properties, std::size_t index, kel_geometry::PropertyValue value);

// The same for a run of Float32 values, all present.
[[nodiscard]] std::expected<void, ErrorReport> add_float32_values(std::span<Property> properties,
                                                                  std::size_t index,
                                                                  std::span<const float> values);

}  // namespace kel_network::sending_geometry
