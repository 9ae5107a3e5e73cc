// Named values attached to geometry and how a part inherits its collection's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kel_geometry/records.hpp"

namespace kel_geometry {

struct SegyAttribute {
  enum class Kind : std::uint8_t {
    SampleInterval,
    MaxTraceLength,
    TextHeader,
    BinaryHeader,
    VolumeLabel,
    SegySettings,
    ExtraTextHeader,
  };

  Kind kind = Kind::SampleInterval;
  // The header number; meaningful for ExtraTextHeader only.
  std::uint16_t extra_header = 0;

  static SegyAttribute extra_text_header(std::uint16_t n) { return {Kind::ExtraTextHeader, n}; }
  bool operator==(const SegyAttribute& other) const {
    return kind == other.kind &&
           (kind != Kind::ExtraTextHeader || extra_header == other.extra_header);
  }
};

class AttributeKey {
 public:
  enum class Kind : std::uint8_t {
    Color,
    ConstrainedColor,
    Id,
    Oname,
    CapturedVersion,
    SubfeatureKind,
    Segy,
    Custom,
  };

  // A key without payload; Segy and Custom keys come from the factories below.
  static AttributeKey color() { return AttributeKey(Kind::Color); }
  static AttributeKey constrained_color() { return AttributeKey(Kind::ConstrainedColor); }
  static AttributeKey id() { return AttributeKey(Kind::Id); }
  static AttributeKey oname() { return AttributeKey(Kind::Oname); }
  static AttributeKey captured_version() { return AttributeKey(Kind::CapturedVersion); }
  static AttributeKey subfeature_kind() { return AttributeKey(Kind::SubfeatureKind); }
  static AttributeKey segy(SegyAttribute segy) {
    AttributeKey key(Kind::Segy);
    key.segy_ = segy;
    return key;
  }
  static AttributeKey custom(std::string text) {
    AttributeKey key(Kind::Custom);
    key.custom_ = std::move(text);
    return key;
  }

  Kind kind() const { return kind_; }
  // Present for Segy keys only.
  const SegyAttribute* segy_attribute() const { return kind_ == Kind::Segy ? &segy_ : nullptr; }
  // Present for Custom keys only.
  const std::string* custom_text() const { return kind_ == Kind::Custom ? &custom_ : nullptr; }

  bool operator==(const AttributeKey& other) const {
    if (kind_ != other.kind_) return false;
    if (kind_ == Kind::Segy) return segy_ == other.segy_;
    if (kind_ == Kind::Custom) return custom_ == other.custom_;
    return true;
  }

 private:
  explicit AttributeKey(Kind kind) : kind_(kind) {}
  Kind kind_;
  SegyAttribute segy_;
  std::string custom_;
};

struct AttributeNotSet {
  bool operator==(const AttributeNotSet&) const = default;
};

// NotSet, Integer, Float, String, Bool, Color: the index is the attribute datatype code.
using AttributeValue =
    std::variant<AttributeNotSet, std::int64_t, double, std::string, bool, Color>;

using Attribute = std::pair<AttributeKey, AttributeValue>;
using AttributeList = std::vector<Attribute>;

// The key text the server knows, e.g. "oname", "m_extended_header_3", or a custom text.
std::string fmt_attribute_key(const AttributeKey& key);
// Never fails: any text that names no fixed key becomes a Custom key.
AttributeKey parse_attribute_key(std::string_view text);
// The text shown to the user; floats in the shortest positional form, colours as r/g/b/a.
std::string fmt_attribute_value(const AttributeValue& value);

// Completes `target` from `additions`: an addition fills a target pair left NotSet, is dropped
// when the target has the key with a value, and is appended when the target lacks the key.
AttributeList merge_attributes(AttributeList additions, AttributeList target);

// Case names, payloads in parentheses: "Segy(ExtraTextHeader(3))", "Integer(5)".
std::string debug_text(const AttributeKey& key);
std::string debug_text(const AttributeValue& value);

}  // namespace kel_geometry

template <>
struct std::hash<kel_geometry::AttributeKey> {
  std::size_t operator()(const kel_geometry::AttributeKey& key) const;
};
