// Fields appended to and taken from a byte string, in the machine's order: both ends are the same
// program on the same machine.
#include "wire/header_batch.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <optional>
#include <type_traits>

namespace kel_parsers::gis_reader {
namespace {

// put and take copy a number's bytes as they lie in memory, so the layout is little-endian only
// where the machine is.
static_assert(std::endian::native == std::endian::little, "batches are written little-endian");

// The type of the argument sets the width written, which is why callers cast: a uint32 of 300
// becomes the four bytes 2C 01 00 00. The matching take must name a type of the same width, or
// each later field is read from the wrong place.
template <typename T>
requires std::is_arithmetic_v<T>
void put(std::string& out, T value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

// The byte count goes first, with no terminator: "abc" takes 7 bytes, four for the count and three
// for the text.
void put_text(std::string& out, std::string_view text) {
  put(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

// A key that is neither SEG-Y nor custom text is its kind byte alone. take_key chooses what to
// read from that byte, so the two must change together.
void put_key(std::string& out, const kel_geometry::AttributeKey& key) {
  put(out, static_cast<std::uint8_t>(key.kind()));
  if (const auto* segy = key.segy_attribute()) {
    put(out, static_cast<std::uint8_t>(segy->kind));
    put(out, segy->extra_header);
  } else if (const auto* text = key.custom_text()) {
    put_text(out, *text);
  }
}

// The index of the variant's alternative serves as the tag, and take_value's cases repeat that
// order by number. Reordering or adding alternatives in AttributeValue needs both functions
// changed. A value that is not set writes its tag and nothing more.
void put_value(std::string& out, const kel_geometry::AttributeValue& value) {
  put(out, static_cast<std::uint8_t>(value.index()));
  std::visit(
      [&](const auto& held) {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, std::int64_t> || std::is_same_v<Held, double>) {
          put(out, held);
        } else if constexpr (std::is_same_v<Held, std::string>) {
          put_text(out, held);
        } else if constexpr (std::is_same_v<Held, bool>) {
          put(out, static_cast<std::uint8_t>(held ? 1 : 0));
        } else if constexpr (std::is_same_v<Held, kel_geometry::Color>) {
          put(out, held.a);
          put(out, held.r);
          put(out, held.g);
          put(out, held.b);
        }
      },
      value);
}

// The fields of a batch, taken in turn; every take fails once the bytes run out.
class Fields {
 public:
  explicit Fields(std::string_view bytes) : rest_(bytes) {}

  // Copies by memcpy because fields lie unaligned in the batch. When too few bytes are left,
  // nothing is consumed.
  template <typename T>
  requires std::is_arithmetic_v<T> std::optional<T> take() {
    if (rest_.size() < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, rest_.data(), sizeof value);
    rest_.remove_prefix(sizeof value);
    return value;
  }

  std::optional<std::string> take_text() {
    const auto size = take<std::uint32_t>();
    // The size is compared with what is left after the count, before the string is allocated. On
    // failure the count is already consumed, so the caller has to give up the batch.
    if (!size || *size > rest_.size()) return std::nullopt;
    std::string text(rest_.substr(0, *size));
    rest_.remove_prefix(*size);
    return text;
  }

  // A count of items that each take at least `least` bytes, none past what the bytes can hold.
  std::optional<std::uint32_t> take_count(std::size_t least) {
    const auto count = take<std::uint32_t>();
    // Dividing what is left avoids the overflow that multiplying the count could bring. With 30
    // bytes left and at least 6 an item, a count of 5 passes and 6 fails. `least` must not be 0.
    if (!count || *count > rest_.size() / least) return std::nullopt;
    return count;
  }

  // Accepts each number from 0 to `last`, so the enum has to be numbered without gaps, and `last`
  // must be its highest value; a value added after it is refused until the caller names the new
  // one.
  template <typename Enum>
  std::optional<Enum> take_enum(Enum last) {
    const auto number = take<std::uint8_t>();
    if (!number || *number > static_cast<std::uint8_t>(last)) return std::nullopt;
    return static_cast<Enum>(*number);
  }

  std::optional<bool> take_flag() {
    const auto flag = take<std::uint8_t>();
    if (!flag || *flag > 1) return std::nullopt;
    return *flag == 1;
  }

  [[nodiscard]] bool finished() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

std::optional<kel_geometry::Color> take_color(Fields& fields) {
  const auto a = fields.take<float>();
  const auto r = fields.take<float>();
  const auto g = fields.take<float>();
  const auto b = fields.take<float>();
  if (!a || !r || !g || !b) return std::nullopt;
  return kel_geometry::Color{*a, *r, *g, *b};
}

// Only the parts belonging to the kind are read; the others stay zero or empty. attribute_key then
// decides whether the kind and its parts make a key, so an unknown kind is left for it to refuse.
std::optional<kel_geometry::AttributeKey> take_key(Fields& fields) {
  const auto kind = fields.take<std::uint8_t>();
  if (!kind) return std::nullopt;
  std::uint8_t segy_kind = 0;
  std::uint16_t segy_header = 0;
  std::string custom;
  if (*kind == static_cast<std::uint8_t>(kel_geometry::AttributeKey::Kind::Segy)) {
    const auto taken_kind = fields.take<std::uint8_t>();
    const auto taken_header = fields.take<std::uint16_t>();
    if (!taken_kind || !taken_header) return std::nullopt;
    segy_kind = *taken_kind;
    segy_header = *taken_header;
  } else if (*kind == static_cast<std::uint8_t>(kel_geometry::AttributeKey::Kind::Custom)) {
    auto text = fields.take_text();
    if (!text) return std::nullopt;
    custom = std::move(*text);
  }
  auto key = attribute_key(*kind, segy_kind, segy_header, std::move(custom));
  if (!key) return std::nullopt;
  return std::move(*key);
}

std::optional<kel_geometry::AttributeValue> take_value(Fields& fields) {
  const auto index = fields.take<std::uint8_t>();
  if (!index) return std::nullopt;
  switch (*index) {
    case 0:
      return kel_geometry::AttributeNotSet{};
    case 1:
      if (const auto integer = fields.take<std::int64_t>()) return *integer;
      return std::nullopt;
    case 2:
      if (const auto number = fields.take<double>()) return *number;
      return std::nullopt;
    case 3:
      if (auto text = fields.take_text()) return std::move(*text);
      return std::nullopt;
    case 4:
      if (const auto flag = fields.take_flag()) return *flag;
      return std::nullopt;
    case 5:
      if (const auto color = take_color(fields)) return *color;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// The smallest an attribute and a property take in a batch.
constexpr std::size_t kLeastAttribute = 3;
// An empty name's count (4), the type (1) and the cell flag (1). These minimums must not exceed
// what add can write, or take_count would refuse sound batches.
constexpr std::size_t kLeastProperty = 6;
// Start and end (16), an empty name's count (4), geometry kind and z axis (2), system number (4),
// the colour and UUID flags (2), and the two counts (8) make 36.
constexpr std::size_t kLeastHeader = 36;
// The EPSG code (4) and an empty PROJ string's count (4).
constexpr std::size_t kLeastSystem = 8;

// Reads the fields in the order HeaderBatch::add writes them. `wrong` arrives holding a general
// reason and is replaced only where a more exact one is known, so the plain returns of nullopt
// still leave a message.
std::optional<FileHeader> take_header(Fields& fields, const std::vector<HeaderSrs>& systems,
                                      std::string& wrong) {
  FileHeader header;
  const auto start = fields.take<std::int64_t>();
  const auto end = fields.take<std::int64_t>();
  auto name = fields.take_text();
  const auto kind = fields.take_enum(GeometryKind::SGrid);
  const auto z_axis = fields.take_enum(ZAxisType::Any);
  const auto system = fields.take<std::uint32_t>();
  // One test covers all six takes: a take after a failed one may still succeed on misplaced bytes,
  // but nothing read is used unless all succeeded.
  if (!start || !end || !name || !kind || !z_axis || !system) {
    wrong = "a header cut short or of a kind that is none";
    return std::nullopt;
  }
  header.object_start = *start;
  header.object_end = *end;
  header.name = std::move(*name);
  header.geometry_kind = *kind;
  header.z_axis_type = *z_axis;
  // Numbers count from 1, so one equal to the table's size is its last entry: with 2 systems, 2
  // means systems[1] and 3 is refused.
  if (*system > systems.size()) {
    wrong = fmt::format("reference system {} of {}", *system, systems.size());
    return std::nullopt;
  }
  if (*system != 0) header.srs = systems[*system - 1];
  const auto has_color = fields.take_flag();
  if (!has_color) return std::nullopt;
  if (*has_color && !(header.color = take_color(fields))) return std::nullopt;
  const auto has_uuid = fields.take_flag();
  if (!has_uuid) return std::nullopt;
  if (*has_uuid) {
    std::array<std::uint8_t, 16> uuid{};
    for (std::uint8_t& byte : uuid) {
      const auto taken = fields.take<std::uint8_t>();
      if (!taken) return std::nullopt;
      byte = *taken;
    }
    header.uuid = uuid;
  }
  const auto attributes = fields.take_count(kLeastAttribute);
  if (!attributes) return std::nullopt;
  for (std::uint32_t index = 0; index < *attributes; ++index) {
    auto key = take_key(fields);
    // The value is not read after a failed key, as its position would be unknown.
    auto value = key ? take_value(fields) : std::nullopt;
    const auto declared = fields.take<std::uint8_t>();
    // The declared kind is a case of the value: NotSet ... Color.
    if (!key || !value || !declared || *declared > 5) {
      wrong = "an attribute cut short or of a kind that is none";
      return std::nullopt;
    }
    header.attributes.push_back({std::move(*key), std::move(*value), *declared});
  }
  const auto properties = fields.take_count(kLeastProperty);
  if (!properties) return std::nullopt;
  for (std::uint32_t index = 0; index < *properties; ++index) {
    auto property_name = fields.take_text();
    const auto type = fields.take_enum(PropertyType::VecBool);
    const auto on_cells = fields.take_flag();
    if (!property_name || !type || !on_cells) {
      wrong = "a property cut short or of a type that is none";
      return std::nullopt;
    }
    header.properties.push_back({std::move(*property_name), *type, *on_cells});
  }
  return header;
}

}  // namespace

HeaderBatch::HeaderBatch() {
  clear();
}

// Appends the header to the body and, when needed, its reference system to the table.
void HeaderBatch::add(const FileHeader& header) {
  std::uint32_t system = 0;
  if (header.srs) {
    // Only the last system written is compared, so headers in the order A, A, B, A write three
    // entries. The test for an empty table is needed because the cleared last_ fields would equal
    // a system with code 0 and no text, which would then get number 0, meaning none.
    if (system_count_ == 0 || header.srs->epsg != last_epsg_ || header.srs->proj4 != last_proj4_) {
      put(systems_, header.srs->epsg);
      put_text(systems_, header.srs->proj4);
      ++system_count_;
      last_epsg_ = header.srs->epsg;
      last_proj4_ = header.srs->proj4;
    }
    // The count after writing is also the last entry's number, counted from 1.
    system = system_count_;
  }
  put(body_, header.object_start);
  put(body_, header.object_end);
  put_text(body_, header.name);
  put(body_, static_cast<std::uint8_t>(header.geometry_kind));
  put(body_, static_cast<std::uint8_t>(header.z_axis_type));
  put(body_, system);
  put(body_, static_cast<std::uint8_t>(header.color ? 1 : 0));
  if (header.color) {
    put(body_, header.color->a);
    put(body_, header.color->r);
    put(body_, header.color->g);
    put(body_, header.color->b);
  }
  put(body_, static_cast<std::uint8_t>(header.uuid ? 1 : 0));
  // A UUID has a fixed length, so its 16 bytes go without a count.
  if (header.uuid) body_.append(reinterpret_cast<const char*>(header.uuid->data()), 16);
  put(body_, static_cast<std::uint32_t>(header.attributes.size()));
  for (const HeaderAttribute& attribute : header.attributes) {
    put_key(body_, attribute.key);
    put_value(body_, attribute.value);
    put(body_, attribute.value_kind);
  }
  put(body_, static_cast<std::uint32_t>(header.properties.size()));
  for (const HeaderProperty& property : header.properties) {
    put_text(body_, property.name);
    put(body_, static_cast<std::uint8_t>(property.property_type));
    put(body_, static_cast<std::uint8_t>(property.on_cells ? 1 : 0));
  }
  ++headers_;
}

// The table precedes the headers because take_header looks systems up while reading. They are
// gathered in separate strings since a later header may still add a system. The 8 bytes reserved
// beyond them are the two counts.
std::string HeaderBatch::bytes() const {
  std::string bytes;
  bytes.reserve(8 + systems_.size() + body_.size());
  put(bytes, system_count_);
  bytes += systems_;
  put(bytes, headers_);
  bytes += body_;
  return bytes;
}

// The last system is forgotten too: the next batch starts with an empty table, and a header may
// not refer to an entry of the batch before.
void HeaderBatch::clear() {
  systems_.clear();
  body_.clear();
  system_count_ = 0;
  headers_ = 0;
  last_proj4_.clear();
  last_epsg_ = 0;
}

// Counts capacities instead of sizes, because unused room in strings and vectors takes memory as
// well.
std::size_t held_bytes(const FileHeader& header) {
  std::size_t bytes = sizeof header + header.name.capacity() +
                      (header.srs ? header.srs->proj4.capacity() : 0) +
                      header.attributes.capacity() * sizeof(HeaderAttribute) +
                      header.properties.capacity() * sizeof(HeaderProperty);
  for (const HeaderAttribute& attribute : header.attributes) {
    if (const auto* key = attribute.key.custom_text()) bytes += key->capacity();
    if (const auto* text = std::get_if<std::string>(&attribute.value)) bytes += text->capacity();
  }
  for (const HeaderProperty& property : header.properties) bytes += property.name.capacity();
  return bytes;
}

std::expected<std::size_t, Malformed> append_headers(std::string_view bytes,
                                                     std::vector<FileHeader>& headers) {
  Fields fields(bytes);
  const auto system_count = fields.take_count(kLeastSystem);
  if (!system_count) return std::unexpected(Malformed{"reference systems past the batch"});
  std::vector<HeaderSrs> systems;
  // take_count has already held the count to one system for every 8 bytes left, so a false count
  // cannot ask for more room than the batch's length warrants.
  systems.reserve(*system_count);
  for (std::uint32_t index = 0; index < *system_count; ++index) {
    const auto epsg = fields.take<std::int32_t>();
    auto proj4 = fields.take_text();
    if (!epsg || !proj4) return std::unexpected(Malformed{"a reference system cut short"});
    systems.push_back({std::move(*proj4), *epsg});
  }
  const auto header_count = fields.take_count(kLeastHeader);
  if (!header_count) return std::unexpected(Malformed{"headers past the batch"});
  std::size_t held = 0;
  for (std::uint32_t index = 0; index < *header_count; ++index) {
    std::string wrong = "a header cut short";
    auto header = take_header(fields, systems, wrong);
    if (!header) return std::unexpected(Malformed{std::move(wrong)});
    // Measured before the move, which takes the header's strings and vectors away.
    held += held_bytes(*header);
    headers.push_back(std::move(*header));
  }
  // Leftover bytes mean the counts and the content disagree. The headers are already appended by
  // then, so the caller must not take them as a whole batch on an error.
  if (!fields.finished()) return std::unexpected(Malformed{"bytes after the last header"});
  return held;
}

}  // namespace kel_parsers::gis_reader
