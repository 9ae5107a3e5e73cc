// The one mechanism that reads every record: an element's attributes and children are
// matched by local name against the record's member table (see xml_member.hpp) and each
// member is read by the reader of its value kind. Any prefix, or none, is accepted; the
// namespace a prefix stands for is never consulted.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <expected>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kel_parsers/resqml/content_type.hpp"
#include "kel_parsers/resqml/crs_records.hpp"
#include "kel_parsers/resqml/indexable_element.hpp"
#include "kel_parsers/resqml/relationship_id.hpp"
#include "kel_parsers/resqml/scalar_text.hpp"
#include "kel_parsers/resqml/uuid.hpp"
#include "kel_parsers/resqml/xml_read_error.hpp"
#include "read_errors.hpp"
#include "xml_part.hpp"

namespace kel_parsers::resqml::detail {

template <class T>
concept Record = requires {
  T::xml_members();
};

template <class T>
struct OptionalTraits : std::false_type {};
template <class T>
struct OptionalTraits<std::optional<T>> : std::true_type {
  using Item = T;
};
template <class T>
struct VectorTraits : std::false_type {};
template <class T>
struct VectorTraits<std::vector<T>> : std::true_type {
  using Item = T;
};
template <class T>
struct VariantTraits : std::false_type {};
template <class... Alternatives>
struct VariantTraits<std::variant<Alternatives...>> : std::true_type {};

template <class T>
inline constexpr bool kAlwaysFalse = false;

template <class T>
using Read = std::expected<T, XmlReadError>;

// Where a value comes from: an attribute of the record's element, or a child element.
struct ValueSource {
  pugi::xml_attribute attribute;
  pugi::xml_node element;
};

// The raw text of a simple value and whether references in it are still to be resolved
// (CDATA content is literal).
struct ValueText {
  std::string_view raw;
  bool has_references = true;
};

// Attribute values are taken untrimmed; an element gives its first text or CDATA piece, and
// whatever follows that piece inside the element is passed over.
inline Read<ValueText> value_text(const ValueSource& source) {
  if (source.attribute) return ValueText{source.attribute.value(), true};
  const auto first = source.element.first_child();
  if (!first) return ValueText{"", true};
  switch (first.type()) {
    case pugi::node_pcdata:
      return ValueText{first.value(), true};
    case pugi::node_cdata:
      return ValueText{first.value(), false};
    default:
      return std::unexpected(unexpected_start(first.name()));
  }
}

inline Read<std::string> resolved_text(const ValueSource& source) {
  const auto text = value_text(source);
  if (!text) return std::unexpected(text.error());
  if (!text->has_references) return std::string(text->raw);
  return resolve_references(text->raw);
}

// Numbers and booleans are converted from the text as written, references unresolved.
template <class T, class Parse>
Read<T> converted_text(const ValueSource& source, Parse parse) {
  const auto text = value_text(source);
  if (!text) return std::unexpected(text.error());
  return parse(text->raw);
}

template <Record R>
Read<R> read_record(pugi::xml_node element);

template <class Variant>
Read<Variant> read_alternative(pugi::xml_node element);

template <class T>
Read<T> read_value(const ValueSource& source) {
  if constexpr (std::is_same_v<T, std::string>) {
    return resolved_text(source);
  } else if constexpr (std::is_same_v<T, Uuid>) {
    const auto text = resolved_text(source);
    if (!text) return std::unexpected(text.error());
    auto uuid = parse_uuid(*text);
    if (!uuid) return std::unexpected(XmlReadError{"UUID parsing failed: " + uuid.error()});
    return *uuid;
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return converted_text<T>(source, parse_u64);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return converted_text<T>(source, parse_i64);
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return converted_text<T>(source, parse_u16);
  } else if constexpr (std::is_same_v<T, double>) {
    return converted_text<T>(source, parse_f64);
  } else if constexpr (std::is_same_v<T, bool>) {
    return converted_text<T>(source, parse_boolean);
  } else if constexpr (std::is_same_v<T, PlaneAngleMeasure>) {
    auto value = converted_text<double>(source, parse_f64);
    if (!value) return std::unexpected(value.error());
    PlaneAngleMeasure angle{*value, std::nullopt};
    for (const auto attribute : source.element.attributes()) {
      if (local_name(attribute.name()) != "uom") continue;
      auto uom = resolve_references(attribute.value());
      if (!uom) return std::unexpected(uom.error());
      angle.uom = std::move(*uom);
    }
    return angle;
  } else if constexpr (std::is_same_v<T, ContentType>) {
    const auto text = resolved_text(source);
    if (!text) return std::unexpected(text.error());
    return parse_content_type(*text);
  } else if constexpr (std::is_same_v<T, RelationshipId>) {
    const auto text = resolved_text(source);
    if (!text) return std::unexpected(text.error());
    return parse_relationship_id(*text);
  } else if constexpr (std::is_same_v<T, IndexableElementKind>) {
    const auto text = resolved_text(source);
    if (!text) return std::unexpected(text.error());
    return read_indexable_element(*text);
  } else if constexpr (Record<T>) {
    return read_record<T>(source.element);
  } else if constexpr (VariantTraits<T>::value) {
    return read_alternative<T>(source.element);
  } else {
    static_assert(kAlwaysFalse<T>, "no reader for this value kind");
  }
}

// The form of a polymorphic member is named by the element's type attribute (xsi:type in
// RESQML files), compared by its local name ("resqml2:DoubleHdf5Array" names
// DoubleHdf5Array). An element whose type names no alternative is read as the first.
template <class Variant>
Read<Variant> read_alternative(pugi::xml_node element) {
  std::string_view type_name;
  for (const auto attribute : element.attributes()) {
    if (local_name(attribute.name()) == "type") {
      type_name = local_name(attribute.value());
      break;
    }
  }
  const auto matches = [&](const auto& names) {
    return std::find(names.begin(), names.end(), type_name) != names.end();
  };
  return [&]<std::size_t... I>(std::index_sequence<I...>)->Read<Variant> {
    std::optional<Read<Variant>> result;
    const auto attempt = [&]<std::size_t N>(std::integral_constant<std::size_t, N>) {
      using Alternative = std::variant_alternative_t<N, Variant>;
      if (result || !matches(Alternative::xml_types)) return;
      auto value = read_record<Alternative>(element);
      result = value ? Read<Variant>(Variant(std::in_place_index<N>, std::move(*value)))
                     : Read<Variant>(std::unexpected(value.error()));
    };
    (attempt(std::integral_constant<std::size_t, I>{}), ...);
    if (result) return std::move(*result);
    auto first = read_record<std::variant_alternative_t<0, Variant>>(element);
    if (!first) return std::unexpected(first.error());
    return Variant(std::in_place_index<0>, std::move(*first));
  }
  (std::make_index_sequence<std::variant_size_v<Variant>>{});
}

// XML forbids one attribute name twice in a tag; the parser does not check it.
inline std::optional<XmlReadError> repeated_attribute(pugi::xml_node element) {
  std::vector<std::string_view> names;
  for (const auto attribute : element.attributes()) names.emplace_back(attribute.name());
  if (names.size() < 2) return std::nullopt;
  std::sort(names.begin(), names.end());
  const auto repeated = std::adjacent_find(names.begin(), names.end());
  if (repeated == names.end()) return std::nullopt;
  return XmlReadError{fmt::format("malformed XML: attribute `{}` repeated", *repeated)};
}

inline bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Reading state of one record element.
template <Record R>
class RecordReading {
 public:
  static constexpr auto kMembers = R::xml_members();
  static constexpr std::size_t kMemberCount = std::tuple_size_v<decltype(kMembers)>;

  explicit RecordReading(pugi::xml_node element) : element_(element) {}

  Read<R> run() {
    if (auto error = repeated_attribute(element_)) return std::unexpected(std::move(*error));
    for (const auto attribute : element_.attributes()) {
      const std::string key = "@" + std::string(local_name(attribute.name()));
      if (auto error = give(key, ValueSource{attribute, {}})) return std::unexpected(*error);
    }
    for (auto node = element_.first_child(); node; node = node.next_sibling()) {
      if (node.type() == pugi::node_pcdata) {
        // Stray text is skipped, but only once its references are known to be sound.
        if (auto text = resolve_references(node.value()); !text) {
          return std::unexpected(text.error());
        }
        continue;
      }
      if (node.type() != pugi::node_element) continue;
      if (auto error = give(local_name(node.name()), ValueSource{{}, node}, &node)) {
        return std::unexpected(*error);
      }
    }
    if (auto error = first_missing()) return std::unexpected(*error);
    return std::move(record_);
  }

 private:
  // Reads the member named `key`, if the record has one. For a list member `node` is moved
  // to the last item of the run.
  std::optional<XmlReadError> give(std::string_view key, const ValueSource& source,
                                   pugi::xml_node* node = nullptr) {
    std::optional<XmlReadError> error;
    bool matched = false;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((!matched && std::get<I>(kMembers).name == key
            ? (matched = true, error = give_member<I>(source, node), 0)
            : 0),
       ...);
    }
    (std::make_index_sequence<kMemberCount>{});
    return error;
  }

  template <std::size_t I>
  std::optional<XmlReadError> give_member(const ValueSource& source, pugi::xml_node* node) {
    constexpr auto member = std::get<I>(kMembers);
    auto& field = record_.*(member.field);
    using Field = std::remove_reference_t<decltype(field)>;

    if constexpr (VectorTraits<Field>::value) {
      using Item = typename VectorTraits<Field>::Item;
      // Lists are element members only; an attribute never reaches here.
      if (node == nullptr) return std::nullopt;
      if (member.occurrence.contiguous && given_[I]) return duplicate_field(member.name);
      given_[I] = true;
      if (!member.occurrence.contiguous) return append<Item>(field, source);
      return read_run<Item>(field, *node);
    } else {
      if (given_[I]) return duplicate_field(member.name);
      given_[I] = true;
      if constexpr (OptionalTraits<Field>::value) {
        auto value = read_value<typename OptionalTraits<Field>::Item>(source);
        if (!value) return value.error();
        field = std::move(*value);
      } else {
        auto value = read_value<Field>(source);
        if (!value) return value.error();
        field = std::move(*value);
      }
      return std::nullopt;
    }
  }

  template <class Item>
  static std::optional<XmlReadError> append(std::vector<Item>& items, const ValueSource& source) {
    auto value = read_value<Item>(source);
    if (!value) return value.error();
    items.push_back(std::move(*value));
    return std::nullopt;
  }

  // A run is the first item and every directly following sibling of the same qualified
  // name, prefix included; text between items ends nothing, it is an error.
  template <class Item>
  static std::optional<XmlReadError> read_run(std::vector<Item>& items, pugi::xml_node& node) {
    const char* const name = node.name();
    for (auto item = node;;) {
      if (auto error = append<Item>(items, ValueSource{{}, item})) return error;
      node = item;
      auto next = item.next_sibling();
      for (; next && next.type() != pugi::node_element; next = next.next_sibling()) {
        if (next.type() == pugi::node_pcdata) return expecting_start();
        if (next.type() == pugi::node_cdata && !is_blank(next.value())) return expecting_start();
      }
      if (!next || std::strcmp(next.name(), name) != 0) return std::nullopt;
      item = next;
    }
  }

  std::optional<XmlReadError> first_missing() const {
    std::optional<XmlReadError> error;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((!error && !given_[I] && is_required<I>()
            ? (error = missing_field(std::get<I>(kMembers).name), 0)
            : 0),
       ...);
    }
    (std::make_index_sequence<kMemberCount>{});
    return error;
  }

  template <std::size_t I>
  static constexpr bool is_required() {
    constexpr auto member = std::get<I>(kMembers);
    using Field = std::remove_reference_t<decltype(std::declval<R&>().*(member.field))>;
    if constexpr (OptionalTraits<Field>::value) {
      return false;
    } else if constexpr (VectorTraits<Field>::value) {
      return member.occurrence.min_items > 0;
    } else {
      return true;
    }
  }

  pugi::xml_node element_;
  R record_{};
  std::array<bool, kMemberCount> given_{};
};

template <Record R>
Read<R> read_record(pugi::xml_node element) {
  return RecordReading<R>(element).run();
}

// Reads a whole part: its root element, whatever its name, is the record.
template <Record R>
Read<R> read_part(std::string_view part) {
  pugi::xml_document document;
  const auto root = load_part(document, part);
  if (!root) return std::unexpected(root.error());
  return read_record<R>(*root);
}

}  // namespace kel_parsers::resqml::detail
