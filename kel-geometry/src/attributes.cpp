// Key texts are what the server stores as attribute names: they must never change.
#include "kel_geometry/attributes.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <optional>

#include "kel_helper/float_text.hpp"

namespace kel_geometry {
namespace {

using kel_helper::float_text;

// Converts attribute keys between AttributeKey and their stored text, renders values as text,
// merges attribute lists and hashes keys. fmt_attribute_key writes a key and parse_attribute_key
// reads it back through fixed_keys, so each fixed text stands in two places that must agree. Text
// that matches no known key is kept as a Custom key instead of being an error. The debug_text
// functions give a separate form that shows kinds and types, and the hash builds on the stored
// text.
constexpr std::string_view extra_header_prefix = "m_extended_header_";

// Holds a function instead of a finished key, so a key is built only when its text matches.
// Lambdas without captures convert to this pointer type.
struct FixedKey {
  std::string_view text;
  AttributeKey (*make)();
};

// Used for parsing only. A text that differs from the one in fmt_attribute_key or segy_key_text
// would make a written key come back as Custom. Extra text headers are left out because their text
// ends in a number. The size must equal the number of rows: with a row too few, the last entry
// would have an empty text and a null make, which an empty input would match and call.
const std::array<FixedKey, 12> fixed_keys{{
    {"Color", &AttributeKey::color},
    {"m_coc", &AttributeKey::constrained_color},
    {"m_gid", &AttributeKey::id},
    {"oname", &AttributeKey::oname},
    {"m_captured_version", &AttributeKey::captured_version},
    {"m_subfeature_kind", &AttributeKey::subfeature_kind},
    {"m_sample_interval", [] { return AttributeKey::segy({SegyAttribute::Kind::SampleInterval}); }},
    {"m_trace_max_length",
     [] { return AttributeKey::segy({SegyAttribute::Kind::MaxTraceLength}); }},
    {"m_text_header", [] { return AttributeKey::segy({SegyAttribute::Kind::TextHeader}); }},
    {"m_binary_header", [] { return AttributeKey::segy({SegyAttribute::Kind::BinaryHeader}); }},
    {"m_volume_label", [] { return AttributeKey::segy({SegyAttribute::Kind::VolumeLabel}); }},
    {"m_segy_settings", [] { return AttributeKey::segy({SegyAttribute::Kind::SegySettings}); }},
}};

// The result is the whole key text except for ExtraTextHeader, where it is only the prefix and the
// caller must append the header number.
std::string_view segy_key_text(SegyAttribute::Kind kind) {
  switch (kind) {
    case SegyAttribute::Kind::SampleInterval:
      return "m_sample_interval";
    case SegyAttribute::Kind::MaxTraceLength:
      return "m_trace_max_length";
    case SegyAttribute::Kind::TextHeader:
      return "m_text_header";
    case SegyAttribute::Kind::BinaryHeader:
      return "m_binary_header";
    case SegyAttribute::Kind::VolumeLabel:
      return "m_volume_label";
    case SegyAttribute::Kind::SegySettings:
      return "m_segy_settings";
    case SegyAttribute::Kind::ExtraTextHeader:
      return extra_header_prefix;
  }
  return "";
}

// These names go into debug_text only, so they are independent of the stored key texts.
std::string_view segy_kind_name(SegyAttribute::Kind kind) {
  switch (kind) {
    case SegyAttribute::Kind::SampleInterval:
      return "SampleInterval";
    case SegyAttribute::Kind::MaxTraceLength:
      return "MaxTraceLength";
    case SegyAttribute::Kind::TextHeader:
      return "TextHeader";
    case SegyAttribute::Kind::BinaryHeader:
      return "BinaryHeader";
    case SegyAttribute::Kind::VolumeLabel:
      return "VolumeLabel";
    case SegyAttribute::Kind::SegySettings:
      return "SegySettings";
    case SegyAttribute::Kind::ExtraTextHeader:
      return "ExtraTextHeader";
  }
  return "";
}

// Digits only after an optional "+", at most 65535.
std::optional<std::uint16_t> parse_u16(std::string_view text) {
  // std::from_chars accepts no leading "+", so one is removed first: "+7" is read as 7. The size
  // test leaves a lone "+" in place for the next line to refuse.
  if (text.size() > 1 && text.front() == '+') text.remove_prefix(1);
  // Also catches a second sign, as in "+-7" or "++7".
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  std::uint16_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses trailing characters: "12a" stops after 12 and gives no value. A number
  // such as 65536 sets the error instead.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string quoted(std::string_view text) {
  return fmt::format("\"{}\"", text);
}

}  // namespace

std::string fmt_attribute_key(const AttributeKey& key) {
  switch (key.kind()) {
    case AttributeKey::Kind::Color:
      return "Color";
    case AttributeKey::Kind::ConstrainedColor:
      return "m_coc";
    case AttributeKey::Kind::Id:
      return "m_gid";
    case AttributeKey::Kind::Oname:
      return "oname";
    case AttributeKey::Kind::CapturedVersion:
      return "m_captured_version";
    case AttributeKey::Kind::SubfeatureKind:
      return "m_subfeature_kind";
    case AttributeKey::Kind::Segy: {
      // The dereference relies on segy_attribute() holding a value whenever the kind is Segy;
      // custom_text() below is used in the same way for Custom.
      const SegyAttribute& segy = *key.segy_attribute();
      std::string text(segy_key_text(segy.kind));
      // Header number 3 becomes "m_extended_header_3".
      if (segy.kind == SegyAttribute::Kind::ExtraTextHeader) {
        text += std::to_string(segy.extra_header);
      }
      return text;
    }
    case AttributeKey::Kind::Custom:
      return *key.custom_text();
  }
  return "";
}

// The prefix is tried before the table because numbered headers have no row there.
// "m_extended_header_12" gives extra text header 12, while "m_extended_header_x" gives a Custom
// key.
AttributeKey parse_attribute_key(std::string_view text) {
  if (text.starts_with(extra_header_prefix)) {
    if (const auto n = parse_u16(text.substr(extra_header_prefix.size()))) {
      return AttributeKey::segy(SegyAttribute::extra_text_header(*n));
    }
    // Keeps the whole text, prefix included, so that formatting the key gives the input back.
    return AttributeKey::custom(std::string(text));
  }
  // The match is exact and case-sensitive: "color" finds no row and becomes Custom.
  for (const auto& fixed : fixed_keys) {
    if (fixed.text == text) return fixed.make();
  }
  return AttributeKey::custom(std::string(text));
}

// The text carries no type: the integer 1 and the string "1" both give 1, and an unset value looks
// like an empty string. Use debug_text where the type must be visible.
std::string fmt_attribute_value(const AttributeValue& value) {
  struct Formatter {
    std::string operator()(const AttributeNotSet&) const { return ""; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return float_text(v); }
    std::string operator()(const std::string& v) const { return v; }
    // Matches a bool exactly, so it prints as a word and is not converted to a number.
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(const Color& c) const {
      return fmt::format("{}/{}/{}/{}", float_text(c.r), float_text(c.g), float_text(c.b),
                         float_text(c.a));
    }
  };
  return std::visit(Formatter{}, value);
}

// Values already set in target win; additions only fill gaps. If target has an unset Color and
// oname "a", and additions bring a Color, oname "b" and m_gid 5, the result has the new Color,
// keeps "a" and gains m_gid at the end.
AttributeList merge_attributes(AttributeList additions, AttributeList target) {
  for (auto& [key, value] : additions) {
    // The search also covers entries appended earlier in this loop, so for a key repeated in
    // additions the first set value stays.
    auto found = std::find_if(target.begin(), target.end(),
                              [&key](const Attribute& pair) { return pair.first == key; });
    if (found == target.end()) {
      // The key may be moved from here because the search that refers to it has finished.
      target.emplace_back(std::move(key), std::move(value));
    } else if (std::holds_alternative<AttributeNotSet>(found->second)) {
      found->second = std::move(value);
    }
  }
  return target;
}

std::string debug_text(const AttributeKey& key) {
  switch (key.kind()) {
    case AttributeKey::Kind::Color:
      return "Color";
    case AttributeKey::Kind::ConstrainedColor:
      return "ConstrainedColor";
    case AttributeKey::Kind::Id:
      return "Id";
    case AttributeKey::Kind::Oname:
      return "Oname";
    case AttributeKey::Kind::CapturedVersion:
      return "CapturedVersion";
    case AttributeKey::Kind::SubfeatureKind:
      return "SubfeatureKind";
    case AttributeKey::Kind::Segy: {
      const SegyAttribute& segy = *key.segy_attribute();
      if (segy.kind == SegyAttribute::Kind::ExtraTextHeader) {
        return fmt::format("Segy(ExtraTextHeader({}))", segy.extra_header);
      }
      return fmt::format("Segy({})", segy_kind_name(segy.kind));
    }
    case AttributeKey::Kind::Custom:
      return fmt::format("Custom({})", quoted(*key.custom_text()));
  }
  return "";
}

// Names the type around the value, so the integer 1 gives Integer(1) and the string "1" gives
// String("1").
std::string debug_text(const AttributeValue& value) {
  struct Formatter {
    std::string operator()(const AttributeNotSet&) const { return "NotSet"; }
    std::string operator()(std::int64_t v) const { return fmt::format("Integer({})", v); }
    std::string operator()(double v) const { return fmt::format("Float({})", float_text(v)); }
    std::string operator()(const std::string& v) const {
      return fmt::format("String({})", quoted(v));
    }
    std::string operator()(bool v) const { return fmt::format("Bool({})", v); }
    std::string operator()(const Color& c) const { return fmt::format("Color({})", debug_text(c)); }
  };
  return std::visit(Formatter{}, value);
}

}  // namespace kel_geometry

std::size_t std::hash<kel_geometry::AttributeKey>::operator()(
    const kel_geometry::AttributeKey& key) const {
  // Equal keys have equal texts, except Custom keys that spell a fixed text; the kind separates
  // those.
  const std::size_t text_hash = std::hash<std::string>{}(kel_geometry::fmt_attribute_key(key));
  // The product wraps around in unsigned arithmetic, which is well defined, and depends on the
  // kind alone, so equal keys still get equal hashes.
  return text_hash ^ (static_cast<std::size_t>(key.kind()) * 0x9e3779b97f4a7c15ULL);
}
