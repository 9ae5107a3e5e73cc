// Wire-form check of received messages, driven by the generated descriptors.
#include "kel_network/reply_decoding.hpp"

#include <fmt/format.h>
#include <google/protobuf/io/coded_stream.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace kel_network {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

// Checks a received message's bytes against its descriptor before protobuf parses them.
// decode_message empties the target, runs check_wire_form and parses after that check has passed.
// check_message reads the bytes key by key: declared fields go to check_field, undeclared ones to
// skip_field, and a nested message comes back to check_message with a smaller budget. They all
// advance through a Reader, which consumes bytes by shortening its view. Failures travel back as a
// DecodeFailure, to which the message levels add their names on the way out.
enum class WireType : std::uint32_t {
  Varint = 0,
  SixtyFourBit = 1,
  LengthDelimited = 2,
  StartGroup = 3,
  EndGroup = 4,
  ThirtyTwoBit = 5,
};

std::string_view wire_type_name(WireType type) {
  switch (type) {
    case WireType::Varint:
      return "Varint";
    case WireType::SixtyFourBit:
      return "SixtyFourBit";
    case WireType::LengthDelimited:
      return "LengthDelimited";
    case WireType::StartGroup:
      return "StartGroup";
    case WireType::EndGroup:
      return "EndGroup";
    case WireType::ThirtyTwoBit:
      return "ThirtyTwoBit";
  }
  return "Unknown";
}

// The path starts empty because the reading helpers don't know which field they are in;
// check_message fills it in while the failure passes up.
DecodeFailure fault(std::string description) {
  return DecodeFailure{std::move(description), {}};
}

// A cursor over borrowed bytes: the buffer must outlive both the reader and the views it hands
// out. A failed read may already have consumed bytes, so a reader isn't used again after a
// failure.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  [[nodiscard]] bool empty() const { return bytes_.empty(); }

  // Seven value bits per byte, lowest group first, with the top bit saying that another byte
  // follows. The bytes AC 02 give 0x2C = 44, then 2 << 7 = 256, together 300.
  std::expected<std::uint64_t, DecodeFailure> varint() {
    std::uint64_t value = 0;
    for (int i = 0; i < 10; ++i) {
      if (bytes_.empty()) return std::unexpected(fault("invalid varint"));
      const auto byte = static_cast<std::uint8_t>(bytes_.front());
      bytes_.remove_prefix(1);
      // The tenth byte may only carry the top bit of a 64-bit value.
      if (i == 9 && byte > 1) return std::unexpected(fault("invalid varint"));
      value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
      if ((byte & 0x80) == 0) return value;
    }
    return std::unexpected(fault("invalid varint"));
  }

  std::expected<std::string_view, DecodeFailure> take(std::uint64_t count) {
    // Compared before anything is cut off, so a length prefix far beyond the buffer fails here and
    // substr sees a count within range. A count of zero yields an empty view.
    if (count > bytes_.size()) return std::unexpected(fault("buffer underflow"));
    std::string_view taken = bytes_.substr(0, count);
    bytes_.remove_prefix(count);
    return taken;
  }

  std::expected<std::string_view, DecodeFailure> length_delimited() {
    auto length = varint();
    if (!length) return std::unexpected(std::move(length.error()));
    return take(*length);
  }

 private:
  std::string_view bytes_;
};

struct Key {
  std::uint32_t tag;
  WireType type;
};

// A key holds the wire type in its low three bits and the field number above them: 0x1A is 26, so
// 26 & 7 = 2 means LengthDelimited and 26 >> 3 = 3 is the field.
std::expected<Key, DecodeFailure> read_key(Reader& reader) {
  auto key = reader.varint();
  if (!key) return std::unexpected(std::move(key.error()));
  // Holding the key to 32 bits leaves at most 29 for the field number, so check_message can cast
  // it to int without overflow.
  if (*key > 0xFFFFFFFFu) return std::unexpected(fault(fmt::format("invalid key value: {}", *key)));
  const auto wire = static_cast<std::uint32_t>(*key & 7);
  if (wire > 5) return std::unexpected(fault(fmt::format("invalid wire type value: {}", wire)));
  const auto tag = static_cast<std::uint32_t>(*key >> 3);
  if (tag == 0) return std::unexpected(fault("invalid tag value: 0"));
  return Key{tag, static_cast<WireType>(wire)};
}

// Steps over one value of a varint or fixed-width wire type.
std::expected<void, DecodeFailure> skip_scalar(Reader& reader, WireType type) {
  if (type == WireType::Varint) {
    if (auto v = reader.varint(); !v) return std::unexpected(std::move(v.error()));
    return {};
  }
  // Whatever is neither Varint nor SixtyFourBit counts as four bytes here, so callers must pass
  // scalar wire types only.
  const std::size_t width = type == WireType::SixtyFourBit ? 8 : 4;
  if (auto v = reader.take(width); !v) return std::unexpected(std::move(v.error()));
  return {};
}

// The budget bounds the nesting of groups, and with it the recursion. Even a plain value fails at
// budget zero: with a budget of 1 a group may open and close, but a field inside it is refused.
std::expected<void, DecodeFailure> skip_field(Reader& reader, Key key, int budget) {
  if (budget == 0) return std::unexpected(fault("recursion limit reached"));
  switch (key.type) {
    case WireType::Varint:
    case WireType::SixtyFourBit:
    case WireType::ThirtyTwoBit:
      return skip_scalar(reader, key.type);
    case WireType::LengthDelimited:
      if (auto v = reader.length_delimited(); !v) return std::unexpected(std::move(v.error()));
      return {};
    case WireType::StartGroup:
      while (true) {
        // A group carries no length and ends only at its own end key, so bytes that run out first
        // are a failure.
        if (reader.empty()) return std::unexpected(fault("buffer underflow"));
        auto inner = read_key(reader);
        if (!inner) return std::unexpected(std::move(inner.error()));
        if (inner->type == WireType::EndGroup) {
          if (inner->tag != key.tag) return std::unexpected(fault("unexpected end group tag"));
          return {};
        }
        if (auto skipped = skip_field(reader, *inner, budget - 1); !skipped) return skipped;
      }
    case WireType::EndGroup:
      return std::unexpected(fault("unexpected end group tag"));
  }
  return {};
}

// An empty result marks the types that check_field expects in length-delimited form. The default
// covers the integer, bool and enum types that travel as varints.
std::optional<WireType> scalar_wire_type(const FieldDescriptor& field) {
  switch (field.type()) {
    case FieldDescriptor::TYPE_DOUBLE:
    case FieldDescriptor::TYPE_FIXED64:
    case FieldDescriptor::TYPE_SFIXED64:
      return WireType::SixtyFourBit;
    case FieldDescriptor::TYPE_FLOAT:
    case FieldDescriptor::TYPE_FIXED32:
    case FieldDescriptor::TYPE_SFIXED32:
      return WireType::ThirtyTwoBit;
    case FieldDescriptor::TYPE_STRING:
    case FieldDescriptor::TYPE_BYTES:
    case FieldDescriptor::TYPE_MESSAGE:
    case FieldDescriptor::TYPE_GROUP:
      return std::nullopt;
    default:
      return WireType::Varint;
  }
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid; the check also keeps the loop below
    // within bounds.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Refuses code points written longer than necessary, surrogates and values past the Unicode
    // range. C0 AF decodes to 0x2F, below the 0x80 that two bytes must reach; ED A0 80 decodes to
    // 0xD800, a surrogate.
    const std::uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::expected<void, DecodeFailure> check_message(std::string_view bytes,
                                                 const Descriptor& descriptor, int budget);

// The name under which a field appears in a failure's path: a oneof by its own name, and the
// fields that are keywords in the server's tooling in raw form.
std::string path_name(const FieldDescriptor& field) {
  if (const auto* oneof = field.real_containing_oneof()) return oneof->name();
  if (field.name() == "type" || field.name() == "box") return "r#" + field.name();
  return field.name();
}

// Elements must fill the run exactly: one that is cut off at its end fails, while an empty run
// passes.
std::expected<void, DecodeFailure> check_packed(std::string_view run, WireType element) {
  Reader reader(run);
  while (!reader.empty()) {
    if (auto skipped = skip_scalar(reader, element); !skipped) return skipped;
  }
  return {};
}

std::expected<void, DecodeFailure> check_field(Reader& reader, Key key,
                                               const FieldDescriptor& field, int budget) {
  const std::optional<WireType> scalar = scalar_wire_type(field);
  const WireType expected = scalar.value_or(WireType::LengthDelimited);
  // A repeated scalar may arrive packed or one value per key, whichever way the schema declares
  // it, so this case must come before the wire type comparison.
  if (scalar && field.is_packable() && key.type == WireType::LengthDelimited) {
    auto run = reader.length_delimited();
    if (!run) return std::unexpected(std::move(run.error()));
    return check_packed(*run, *scalar);
  }
  if (key.type != expected) {
    return std::unexpected(fault(fmt::format("invalid wire type: {} (expected {})",
                                             wire_type_name(key.type), wire_type_name(expected))));
  }
  if (scalar) return skip_scalar(reader, expected);
  auto body = reader.length_delimited();
  if (!body) return std::unexpected(std::move(body.error()));
  if (field.type() == FieldDescriptor::TYPE_STRING) {
    if (!is_valid_utf8(*body)) {
      return std::unexpected(fault("invalid string value: data is not UTF-8 encoded"));
    }
    return {};
  }
  if (field.type() == FieldDescriptor::TYPE_BYTES) return {};
  // The budget falls by one per nested message, so a start value of N admits N levels below the
  // outermost message.
  if (budget == 0) return std::unexpected(fault("recursion limit reached"));
  return check_message(*body, *field.message_type(), budget - 1);
}

std::expected<void, DecodeFailure> check_message(std::string_view bytes,
                                                 const Descriptor& descriptor, int budget) {
  Reader reader(bytes);
  while (!reader.empty()) {
    auto key = read_key(reader);
    if (!key) return std::unexpected(std::move(key.error()));
    const FieldDescriptor* field = descriptor.FindFieldByNumber(static_cast<int>(key->tag));
    if (field == nullptr) {
      // A failure in here gets no path entry from this level, as the field has no name in the
      // descriptor.
      if (auto skipped = skip_field(reader, *key, budget); !skipped) return skipped;
      continue;
    }
    if (auto checked = check_field(reader, *key, *field, budget); !checked) {
      // Added after the inner call has returned, so the innermost field comes first: a fault in
      // field b of B, held by field a of A, reads "B.b: A.a: " in text().
      checked.error().path.emplace_back(descriptor.name(), path_name(*field));
      return checked;
    }
  }
  return {};
}

}  // namespace

std::string DecodeFailure::text() const {
  std::string out = "failed to decode Protobuf message: ";
  for (const auto& [message, field] : path) {
    out += fmt::format("{}.{}: ", message, field);
  }
  out += description;
  return out;
}

std::expected<void, DecodeFailure> check_wire_form(std::string_view bytes,
                                                   const Descriptor& descriptor) {
  return check_message(bytes, descriptor, kDecodeNestingLimit);
}

// On any failure the target is left empty: it is cleared before the first check and again if the
// parse fails.
std::expected<void, DecodeFailure> decode_message(std::string_view bytes,
                                                  google::protobuf::Message& message) {
  message.Clear();
  // CodedInputStream takes its size as an int, so larger input must be turned away before the cast
  // below.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(fault("message too large"));
  }
  if (auto checked = check_wire_form(bytes, *message.GetDescriptor()); !checked) return checked;
  google::protobuf::io::CodedInputStream input(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                               static_cast<int>(bytes.size()));
  // The check above already held the nesting to the limit below the reply itself.
  input.SetRecursionLimit(kDecodeNestingLimit + 1);
  // A parse can stop early without an error, at a stray end-group key for instance;
  // ConsumedEntireMessage catches that.
  if (!message.ParseFromCodedStream(&input) || !input.ConsumedEntireMessage()) {
    message.Clear();
    return std::unexpected(fault("invalid message"));
  }
  // Fields the schema does not declare are not kept, so nothing unknown is ever sent on.
  message.DiscardUnknownFields();
  return {};
}

}  // namespace kel_network
