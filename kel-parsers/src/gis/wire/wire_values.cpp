// Each value field by field; enumerations as their numbers, checked against their last value.
#include "wire_values.hpp"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "kel_parsers/gdal_based/gdal_error.hpp"
#include "kel_parsers/gdal_based/memory_limit.hpp"
#include "kel_parsers/gdal_based/unbounded_query.hpp"
#include "kel_parsers/lib/parser_error.hpp"

namespace kel_parsers::gis_reader {
namespace {

using kel_geometry::ErrorReport;

// Wraps a reason as the error half of Decoded, so every refusal here can be written as
// `std::unexpected(malformed(...))` whatever type the function decodes to.
Malformed malformed(std::string what) {
  return Malformed{std::move(what)};
}

template <typename Enum>
std::uint32_t number_of(Enum value) {
  // The enumerator's numeric value is what travels, so renumbering an enumeration changes the
  // meaning of messages between two sides built from different definitions.
  return static_cast<std::uint32_t>(value);
}

// The enumerator numbered `number`, where `last` is the enumeration's last.
template <typename Enum>
Decoded<Enum> enumerator(std::uint32_t number, Enum last, std::string_view what) {
  // The number is unsigned, so one upper bound is the whole check. It relies on the enumerators
  // running from 0 to `last` without gaps: a number in a gap would pass and be cast to a value no
  // enumerator names.
  if (number > static_cast<std::uint32_t>(last)) {
    return std::unexpected(malformed(fmt::format("{} {} is none", what, number)));
  }
  return static_cast<Enum>(number);
}

// A protobuf getter returns the default for an unset field, so an absent text and an empty one
// look alike through the getter. The presence flag is what keeps them apart.
template <typename T>
std::optional<std::string> optional_text(bool has, const T& text) {
  return has ? std::optional<std::string>(text) : std::nullopt;
}

// --- Values ---

void to_wire(const kel_geometry::Color& color, wire::Color& out) {
  out.set_a(color.a);
  out.set_r(color.r);
  out.set_g(color.g);
  out.set_b(color.b);
}

kel_geometry::Color from_wire(const wire::Color& in) {
  // The order is alpha, red, green, blue, as the fields of Color are initialised by position.
  // Swapping two would still compile.
  return {in.a(), in.r(), in.g(), in.b()};
}

void to_wire(const kel_geometry::AttributeKey& key, wire::AttributeKey& out) {
  // The kind is written for each key, while the SEG-Y fields and the custom text are written only
  // for the keys that hold them. The kind alone tells the decoder which of them to read.
  out.set_kind(number_of(key.kind()));
  if (const auto* segy = key.segy_attribute()) {
    out.set_segy_kind(number_of(segy->kind));
    out.set_segy_extra_header(segy->extra_header);
  }
  if (const auto* text = key.custom_text()) out.set_custom(*text);
}

Decoded<kel_geometry::AttributeKey> from_wire(const wire::AttributeKey& in) {
  // Passes all four fields on unfiltered; attribute_key picks those that the kind uses and ignores
  // the others.
  return attribute_key(in.kind(), in.segy_kind(), in.segy_extra_header(), in.custom());
}

void to_wire(const kel_geometry::AttributeValue& value, wire::AttributeValue& out) {
  std::visit(
      [&](const auto& held) {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, kel_geometry::AttributeNotSet>) {
          // The flag is there to select a case of the oneof. Left out, an attribute that is
          // deliberately not set would arrive as VALUE_NOT_SET, which from_wire refuses.
          out.set_not_set(true);
        } else if constexpr (std::is_same_v<Held, std::int64_t>) {
          out.set_integer(held);
        } else if constexpr (std::is_same_v<Held, double>) {
          out.set_number(held);
        } else if constexpr (std::is_same_v<Held, std::string>) {
          out.set_text(held);
        } else if constexpr (std::is_same_v<Held, bool>) {
          out.set_flag(held);
        } else {
          // Whatever the branches above did not match is encoded as a colour, so a new alternative
          // of AttributeValue needs its own branch before this one.
          to_wire(held, *out.mutable_color());
        }
      },
      value);
}

Decoded<kel_geometry::AttributeValue> from_wire(const wire::AttributeValue& in) {
  switch (in.value_case()) {
    case wire::AttributeValue::kNotSet:
      // Only the case counts: the boolean inside is not read, so a `not_set` of false decodes the
      // same way as true.
      return kel_geometry::AttributeNotSet{};
    case wire::AttributeValue::kInteger:
      return in.integer();
    case wire::AttributeValue::kNumber:
      return in.number();
    case wire::AttributeValue::kText:
      return in.text();
    case wire::AttributeValue::kFlag:
      return in.flag();
    case wire::AttributeValue::kColor:
      return from_wire(in.color());
    // Also where an absent value submessage ends up, because protobuf then hands out a default
    // instance with no case chosen.
    case wire::AttributeValue::VALUE_NOT_SET:
      break;
  }
  return std::unexpected(malformed("an attribute without a value"));
}

void to_wire(const kel_geometry::Attribute& attribute, wire::Attribute& out) {
  to_wire(attribute.first, *out.mutable_key());
  to_wire(attribute.second, *out.mutable_value());
}

Decoded<kel_geometry::Attribute> from_wire(const wire::Attribute& in) {
  auto key = from_wire(in.key());
  // The key is decoded first and its error returned at once, so when both halves are bad the
  // refusal names the key.
  if (!key) return std::unexpected(std::move(key.error()));
  auto value = from_wire(in.value());
  if (!value) return std::unexpected(std::move(value.error()));
  return kel_geometry::Attribute{std::move(*key), std::move(*value)};
}

// --- Errors ---

// The texts of a typed error's fields, in declaration order; numbers separately.
struct CaseFields {
  // Position of the error's alternative, which the decoders switch on by literal number.
  std::uint32_t case_number = 0;
  std::vector<std::string> texts;
  // Empty for the cases that carry no number, and for an unreadable feature whose number is
  // unknown; it is then left off the message.
  std::optional<std::int64_t> number;
};

CaseFields fields_of(const gdal_based::GdalError& error) {
  namespace cases = gdal_based::gdal_errors;
  // The case number is the index in the error variant. Reordering its alternatives, or inserting
  // one before the end, must be matched by the case labels in gdal_error_of.
  CaseFields fields{static_cast<std::uint32_t>(error.error.index()), {}, {}};
  std::visit(
      [&](const auto& held) {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, cases::NullPointer>) {
          fields.texts = {held.method, held.message};
        } else if constexpr (std::is_same_v<Held, cases::OgrError>) {
          fields.texts = {held.method};
          fields.number = held.code;
        } else if constexpr (std::is_same_v<Held, cases::UnreadableFeature>) {
          fields.texts = {held.file, held.message};
          fields.number = held.feature;
        } else if constexpr (std::is_same_v<Held, cases::IncompleteFile>) {
          fields.texts = {held.file, held.detail};
        } else {
          // The layers go last because their count varies: file and format keep the fixed places 0
          // and 1, and everything from place 2 on is a layer.
          fields.texts = {held.file, held.format};
          fields.texts.insert(fields.texts.end(), held.layers.begin(), held.layers.end());
        }
      },
      error.error);
  return fields;
}

// The inverse of fields_of for GdalError. Each case checks the count of texts before it reads any;
// a mismatch breaks out of the switch to the shared refusal at the end.
Decoded<gdal_based::GdalError> gdal_error_of(const wire::GdalErrorCase& in) {
  namespace cases = gdal_based::gdal_errors;
  // Indexes the repeated field directly, so it may be called only once the count has been checked.
  // It returns a copy, which the error then owns.
  const auto text = [&](int index) { return in.texts(index); };
  // The count must match exactly, so surplus texts are refused just as missing ones are.
  const auto needs = [&](int count) { return in.texts_size() == count; };
  switch (in.case_number()) {
    case 0:
      if (!needs(2)) break;
      return gdal_based::GdalError{cases::NullPointer{text(0), text(1)}};
    case 1:
      // The number travels in 64 bits but the code holds 32. The cast and comparison catch what
      // does not fit: 2147483648 casts to -2147483648, differs from the original and is refused.
      if (!needs(1) || !in.has_number() || in.number() != static_cast<std::int32_t>(in.number())) {
        break;
      }
      return gdal_based::GdalError{
          cases::OgrError{static_cast<std::int32_t>(in.number()), text(0)}};
    case 2:
      if (!needs(2)) break;
      // Unlike the OGR code, the feature number may be missing, and its absence is kept as nullopt
      // instead of becoming feature 0.
      return gdal_based::GdalError{cases::UnreadableFeature{
          text(0), in.has_number() ? std::optional(in.number()) : std::nullopt, text(1)}};
    case 3:
      if (!needs(2)) break;
      return gdal_based::GdalError{cases::IncompleteFile{text(0), text(1)}};
    case 4: {
      // Two texts are the minimum, and the list of layers may be empty. With the texts "a", "b",
      // "c", "d", the file is "a", the format "b" and the layers "c" and "d".
      if (in.texts_size() < 2) break;
      std::vector<std::string> layers(in.texts().begin() + 2, in.texts().end());
      return gdal_based::GdalError{cases::SeveralLayers{text(0), std::move(layers), text(1)}};
    }
    default:
      break;
  }
  // Reached both for a case number past 4 and for a known case whose fields do not fit; the text
  // names only the number.
  return std::unexpected(malformed(fmt::format("GDAL error case {}", in.case_number())));
}

CaseFields fields_of(const ParserError& error) {
  namespace cases = parser_errors;
  // The number comes from the error itself, and parser_error_of reads it as 0 for InvalidSyntax up
  // to 8 for IncompatibleZAxis. The two must stay in step.
  CaseFields fields{static_cast<std::uint32_t>(error.case_number()), {}, {}};
  std::visit(
      [&](const auto& held) {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, cases::InvalidSyntax>) {
          fields.texts = {held.t};
        } else if constexpr (std::is_same_v<Held, cases::InvalidFile>) {
          fields.texts = {held.filename};
        } else if constexpr (std::is_same_v<Held, cases::InvalidGeometry>) {
          // Must stand before the generic `msg` branch: this case has a `msg` too, and there it
          // would lose its `f_type` and arrive with one text where the decoder needs two.
          fields.texts = {held.f_type, held.msg};
        } else if constexpr (requires { held.msg; }) {
          // Takes any remaining case that has a `msg` member. A case without one matches no branch
          // and sends no texts, which the decoder checks with needs(0).
          fields.texts = {held.msg};
        }
      },
      error.error);
  return fields;
}

Decoded<ParserError> parser_error_of(const wire::ParserErrorCase& in) {
  namespace cases = parser_errors;
  // For the cases without fields this means exactly zero texts, so a text attached to
  // IncompleteFile, for example, makes the message malformed.
  const auto needs = [&](int count) { return in.texts_size() == count; };
  const auto text = [&](int index) { return in.texts(index); };
  switch (in.case_number()) {
    case 0:
      if (!needs(1)) break;
      return ParserError{cases::InvalidSyntax{text(0)}};
    case 1:
      if (!needs(1)) break;
      return ParserError{cases::InvalidFile{text(0)}};
    case 2:
      if (!needs(2)) break;
      return ParserError{cases::InvalidGeometry{text(0), text(1)}};
    case 3:
      if (!needs(0)) break;
      return ParserError{cases::IncompleteFile{}};
    case 4:
      if (!needs(0)) break;
      return ParserError{cases::VoxetNotOrthogonal{}};
    case 5:
      if (!needs(0)) break;
      return ParserError{cases::OneDimensionalVoxet{}};
    case 6:
      if (!needs(1)) break;
      return ParserError{cases::BrokenGSurf{text(0)}};
    case 7:
      if (!needs(1)) break;
      return ParserError{cases::IncompatibleProperties{text(0)}};
    case 8:
      if (!needs(1)) break;
      return ParserError{cases::IncompatibleZAxis{text(0)}};
    default:
      break;
  }
  return std::unexpected(malformed(fmt::format("reader error case {}", in.case_number())));
}

// A refusal the import sent, as the reader carries it: its texts and the number it came with.
struct ImportRefusal {
  // The key of the round trip: import_refusal_report stores it, typed_to_wire sends it back, and
  // from_wire gives it to the import's lookup.
  std::uint64_t number = 0;
  std::string text;
  std::string debug;
};
const std::string& display_text(const ImportRefusal& refusal) {
  return refusal.text;
}
const std::string& debug_text(const ImportRefusal& refusal) {
  return refusal.debug;
}

// The typed error of one report, the outermost layer of a chain.
void typed_to_wire(const ErrorReport& report, wire::RelayedError& out) {
  const auto put = [](const CaseFields& fields, auto& typed) {
    typed.set_case_number(fields.case_number);
    for (const std::string& text : fields.texts) typed.add_texts(text);
    // Decided at compile time: the number is written only for a message type that has
    // `set_number`, which lets one lambda serve both the GDAL and the parser cases.
    if constexpr (requires { typed.set_number(std::int64_t{}); }) {
      if (fields.number) typed.set_number(*fields.number);
    }
  };
  if (const auto* gdal = report.error_as<gdal_based::GdalError>()) {
    put(fields_of(*gdal), *out.mutable_gdal());
  } else if (const auto* parser = report.error_as<ParserError>()) {
    put(fields_of(*parser), *out.mutable_parser());
  } else if (const auto* unbounded = report.error_as<gdal_based::UnboundedQuery>()) {
    auto& typed = *out.mutable_unbounded_query();
    typed.set_file(unbounded->file);
    // Left unset when there is no table, so that the decoder's has_table() gives back nullopt and
    // not an empty name.
    if (unbounded->table) typed.set_table(*unbounded->table);
    typed.set_view(unbounded->view);
    typed.set_grown(unbounded->grown);
    typed.set_limit(unbounded->limit);
  } else if (const auto* memory = report.error_as<gdal_based::MemoryLimit>()) {
    auto& typed = *out.mutable_memory_limit();
    typed.set_file(memory->file);
    if (memory->mebibytes) typed.set_mebibytes(*memory->mebibytes);
  } else if (const auto* refusal = report.error_as<ImportRefusal>()) {
    // Only the number matters for the way back: from_wire takes the report itself from the
    // import's lookup and does not read this layer's texts.
    out.set_import_refusal(refusal->number);
  }
}

}  // namespace

// Fields that the kind does not use are ignored, not refused: a custom key with a SEG-Y number out
// of range still decodes.
Decoded<kel_geometry::AttributeKey> attribute_key(std::uint32_t kind_number,
                                                  std::uint32_t segy_kind,
                                                  std::uint32_t segy_header, std::string custom) {
  using Kind = kel_geometry::AttributeKey::Kind;
  // Kind::Custom has to be the last enumerator. A kind added after it would be refused here until
  // this bound moves along, and the same holds for each enumerator() call below.
  auto kind = enumerator(kind_number, Kind::Custom, "attribute key");
  if (!kind) return std::unexpected(std::move(kind.error()));
  switch (*kind) {
    case Kind::Color:
      return kel_geometry::AttributeKey::color();
    case Kind::ConstrainedColor:
      return kel_geometry::AttributeKey::constrained_color();
    case Kind::Id:
      return kel_geometry::AttributeKey::id();
    case Kind::Oname:
      return kel_geometry::AttributeKey::oname();
    case Kind::CapturedVersion:
      return kel_geometry::AttributeKey::captured_version();
    case Kind::SubfeatureKind:
      return kel_geometry::AttributeKey::subfeature_kind();
    case Kind::Segy: {
      using SegyKind = kel_geometry::SegyAttribute::Kind;
      auto segy = enumerator(segy_kind, SegyKind::ExtraTextHeader, "SEG-Y attribute");
      if (!segy) return std::unexpected(std::move(segy.error()));
      // Checked before the cast to 16 bits, which would otherwise wrap: 65536 would become header
      // 0 and name a different attribute.
      if (segy_header > 0xffff) {
        return std::unexpected(malformed("SEG-Y text header number past 65535"));
      }
      return kel_geometry::AttributeKey::segy({*segy, static_cast<std::uint16_t>(segy_header)});
    }
    case Kind::Custom:
      return kel_geometry::AttributeKey::custom(std::move(custom));
  }
  // Each kind above returns, so this is reached only by a Kind that has no case in the switch; it
  // ends as a refusal and not by running off the end of the function.
  return std::unexpected(malformed("attribute key"));
}

void to_wire(const kel_geometry::AttributeList& attributes, wire::Attributes& out) {
  // Reserving allocates the pointer array once for the whole list. Protobuf counts in int, hence
  // the cast.
  out.mutable_attributes()->Reserve(static_cast<int>(attributes.size()));
  for (const auto& attribute : attributes) to_wire(attribute, *out.add_attributes());
}

Decoded<kel_geometry::AttributeList> from_wire(const wire::Attributes& in) {
  kel_geometry::AttributeList attributes;
  attributes.reserve(static_cast<std::size_t>(in.attributes_size()));
  for (const auto& attribute : in.attributes()) {
    auto decoded = from_wire(attribute);
    // One bad attribute fails the whole list; those already decoded are dropped, and the caller
    // sees only the first error.
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    attributes.push_back(std::move(*decoded));
  }
  return attributes;
}

void to_wire(const gdal_based::GdalHeaderOptions& options, wire::HeaderOptions& out) {
  // An option without a value is not written at all, and from_wire reads that absence back as
  // nullopt.
  if (options.name_attribute) out.set_name_attribute(*options.name_attribute);
  if (options.color_attribute) out.set_color_attribute(*options.color_attribute);
  out.set_kind(number_of(options.kind));
}

Decoded<gdal_based::GdalHeaderOptions> from_wire(const wire::HeaderOptions& in) {
  auto kind = enumerator(in.kind(), GeometryKind::SGrid, "geometry kind");
  if (!kind) return std::unexpected(std::move(kind.error()));
  return gdal_based::GdalHeaderOptions{
      optional_text(in.has_name_attribute(), in.name_attribute()),
      optional_text(in.has_color_attribute(), in.color_attribute()), *kind};
}

void to_wire(const ReaderImportOptions& options, wire::ImportOptions& out) {
  if (options.feature_name) out.set_feature_name(*options.feature_name);
  if (options.name_attribute) out.set_name_attribute(*options.name_attribute);
  // Presence carries meaning throughout this message: each optional is written only when it holds
  // a value, so that an explicit zero, false or empty text stays distinct from an option not
  // given.
  if (options.position_line_kind) out.set_position_line_kind(*options.position_line_kind);
  for (const DeclaredProperty& property : options.declared_properties) {
    auto& added = *out.add_declared_properties();
    added.set_name(property.name);
    added.set_property_type(number_of(property.property_type));
  }
  for (const ProfileLineFile& file : options.line_files) {
    auto& added = *out.add_line_files();
    added.set_kind(file.kind);
    added.set_path(file.path);
  }
  if (options.feature_idx) out.set_feature_idx(*options.feature_idx);
  if (options.profile_exaggeration_factor) {
    out.set_profile_exaggeration_factor(*options.profile_exaggeration_factor);
  }
  if (options.start_offset) out.set_start_offset(*options.start_offset);
  if (options.end_offset) out.set_end_offset(*options.end_offset);
  if (options.shift) {
    // A repeated field has no presence flag, so its count stands in for one: three numbers for a
    // shift, none for no shift.
    for (const double component : *options.shift) out.add_shift(component);
  }
  if (options.swap_yz) out.set_swap_yz(*options.swap_yz);
  if (options.sub_feature_id) {
    // Sent as raw bytes with an explicit length, because an id may contain zero bytes that would
    // end a C string early.
    out.set_sub_feature_id(options.sub_feature_id->data(), options.sub_feature_id->size());
  }
  out.set_geometry_kind(number_of(options.geometry_kind));
  out.set_z_axis_type(number_of(options.z_axis_type));
  std::visit(
      [&](const auto& gate) {
        using Gate = std::decay_t<decltype(gate)>;
        if constexpr (std::is_same_v<Gate, gate_kinds::AbsoluteScale>) {
          // The absolute scale has no margin to send; the flag only selects the case, since
          // from_wire refuses options whose gate has none.
          out.mutable_gate_kind()->set_absolute_scale(true);
        } else if constexpr (std::is_same_v<Gate, gate_kinds::ScaleWithMargin>) {
          out.mutable_gate_kind()->set_scale_with_margin(gate.margin);
        } else {
          out.mutable_gate_kind()->set_cutoff_with_margin(gate.margin);
        }
      },
      options.gate_kind);
}

Decoded<ReaderImportOptions> from_wire(const wire::ImportOptions& in) {
  ReaderImportOptions options;
  options.feature_name = optional_text(in.has_feature_name(), in.feature_name());
  options.name_attribute = optional_text(in.has_name_attribute(), in.name_attribute());
  options.position_line_kind = optional_text(in.has_position_line_kind(), in.position_line_kind());
  for (const auto& property : in.declared_properties()) {
    // The bound is the import options' own property type, which ends at VecBool; the properties of
    // a collection are checked against kel_geometry::PropertyType instead.
    auto type = enumerator(property.property_type(), PropertyType::VecBool, "property type");
    if (!type) return std::unexpected(std::move(type.error()));
    options.declared_properties.push_back({property.name(), *type});
  }
  for (const auto& file : in.line_files()) options.line_files.push_back({file.kind(), file.path()});
  if (in.has_feature_idx()) options.feature_idx = in.feature_idx();
  if (in.has_profile_exaggeration_factor()) {
    options.profile_exaggeration_factor = in.profile_exaggeration_factor();
  }
  if (in.has_start_offset()) options.start_offset = in.start_offset();
  if (in.has_end_offset()) options.end_offset = in.end_offset();
  // Three components make a shift and zero mean none. Any other count is refused, so two
  // components are not quietly padded with a zero.
  if (in.shift_size() == 3) {
    options.shift = std::array<double, 3>{in.shift(0), in.shift(1), in.shift(2)};
  } else if (in.shift_size() != 0) {
    return std::unexpected(malformed("a shift not of three components"));
  }
  if (in.has_swap_yz()) options.swap_yz = in.swap_yz();
  if (in.has_sub_feature_id()) {
    // Has to come before the copy, which writes as many bytes as the message holds into an array
    // of exactly 16.
    if (in.sub_feature_id().size() != 16) {
      return std::unexpected(malformed("an object id not of 16 bytes"));
    }
    std::array<std::uint8_t, 16> id{};
    std::copy(in.sub_feature_id().begin(), in.sub_feature_id().end(), id.begin());
    options.sub_feature_id = id;
  }
  auto kind = enumerator(in.geometry_kind(), GeometryKind::SGrid, "geometry kind");
  if (!kind) return std::unexpected(std::move(kind.error()));
  options.geometry_kind = *kind;
  // The options' axis type runs up to Any, whereas the axis of a collection below is checked
  // against kel_geometry::ZAxisType, which ends at Temporal.
  auto z_axis = enumerator(in.z_axis_type(), ZAxisType::Any, "z axis type");
  if (!z_axis) return std::unexpected(std::move(z_axis.error()));
  options.z_axis_type = *z_axis;
  switch (in.gate_kind().kind_case()) {
    case wire::GateKind::kAbsoluteScale:
      options.gate_kind = gate_kinds::AbsoluteScale{};
      break;
    case wire::GateKind::kScaleWithMargin:
      options.gate_kind = gate_kinds::ScaleWithMargin{in.gate_kind().scale_with_margin()};
      break;
    case wire::GateKind::kCutoffWithMargin:
      options.gate_kind = gate_kinds::CutoffWithMargin{in.gate_kind().cutoff_with_margin()};
      break;
    // The gate has no default: unlike the optional fields above, its absence makes the whole
    // message malformed.
    case wire::GateKind::KIND_NOT_SET:
      return std::unexpected(malformed("options without a line check"));
  }
  return options;
}

void to_wire(const kel_geometry::GeometryDescription& description,
             const std::vector<kel_geometry::GeometryProperty>& properties,
             wire::CollectionOpening& out) {
  out.set_name(description.description_name);
  out.set_origin_x(description.description_origin.x);
  out.set_origin_y(description.description_origin.y);
  out.set_origin_z(description.description_origin.z);
  to_wire(description.description_attributes, *out.mutable_attributes());
  out.set_z_axis_type(number_of(description.description_z_axis_type));
  for (const kel_geometry::GeometryProperty& property : properties) {
    auto& added = *out.add_properties();
    added.set_name(property.name);
    added.set_alignment(number_of(property.alignment));
    // The type is derived from the alternative that `data` holds. The values themselves are not
    // sent, so a property arrives with its name, alignment and type only.
    added.set_property_type(number_of(kel_geometry::property_type(property.data)));
  }
}

Decoded<CollectionOpened> from_wire(const wire::CollectionOpening& in) {
  // Filled step by step and returned only when every check has passed; an early return discards
  // what was decoded so far.
  CollectionOpened opened;
  opened.description.description_name = in.name();
  opened.description.description_origin = {in.origin_x(), in.origin_y(), in.origin_z()};
  auto attributes = from_wire(in.attributes());
  if (!attributes) return std::unexpected(std::move(attributes.error()));
  opened.description.description_attributes = std::move(*attributes);
  auto z_axis = enumerator(in.z_axis_type(), kel_geometry::ZAxisType::Temporal, "z axis type");
  if (!z_axis) return std::unexpected(std::move(z_axis.error()));
  opened.description.description_z_axis_type = *z_axis;
  for (const auto& property : in.properties()) {
    using Type = kel_geometry::PropertyType;
    auto type = enumerator(property.property_type(), Type::String, "property type");
    if (!type) return std::unexpected(std::move(type.error()));
    // The range check alone does not rule this type out, so it is refused by name before a
    // property is made of it. Single Float32 values are still accepted by the PropertyValue
    // decoder.
    if (*type == Type::Float32) return std::unexpected(malformed("a Float32 property"));
    auto alignment = enumerator(property.alignment(), kel_geometry::PropertyAlignment::CellAligned,
                                "property alignment");
    if (!alignment) return std::unexpected(std::move(alignment.error()));
    opened.properties.push_back(
        kel_geometry::new_geometry_property(property.name(), *type, *alignment));
  }
  return opened;
}

bool to_wire(std::size_t property, const kel_geometry::PropertyValue& value,
             wire::PropertyValue& out) {
  // Written before the value is looked at, so it is set even when the function returns false. The
  // decoder returns only the value; whoever needs the index reads it from the message.
  out.set_property(static_cast<std::uint32_t>(property));
  return std::visit(
      [&](const auto& held) {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, std::optional<std::int64_t>>) {
          // An absent value still has a type: a missing integer sets `missing_int`, not a general
          // null, so the decoder can rebuild the same optional alternative.
          held ? out.set_int_value(*held) : out.set_missing_int(true);
        } else if constexpr (std::is_same_v<Held, std::optional<double>>) {
          held ? out.set_float64_value(*held) : out.set_missing_float64(true);
        } else if constexpr (std::is_same_v<Held, std::optional<float>>) {
          held ? out.set_float32_value(*held) : out.set_missing_float32(true);
        } else if constexpr (std::is_same_v<Held, std::optional<bool>>) {
          held ? out.set_bool_value(*held) : out.set_missing_bool(true);
        } else if constexpr (std::is_same_v<Held, std::optional<std::string>>) {
          held ? out.set_string_value(*held) : out.set_missing_string(true);
        } else {
          // No value case is set here, so a message sent in spite of the false result would be
          // refused by from_wire. The caller has to check the result.
          return false;
        }
        return true;
      },
      value);
}

Decoded<kel_geometry::PropertyValue> from_wire(const wire::PropertyValue& in) {
  using Value = kel_geometry::PropertyValue;
  switch (in.value_case()) {
    case wire::PropertyValue::kMissingInt:
      // An empty optional of the right type, so the variant holds the integer alternative without
      // a value. The flag's own boolean is not read.
      return Value(std::optional<std::int64_t>());
    case wire::PropertyValue::kIntValue:
      return Value(std::optional<std::int64_t>(in.int_value()));
    case wire::PropertyValue::kMissingFloat64:
      return Value(std::optional<double>());
    case wire::PropertyValue::kFloat64Value:
      return Value(std::optional<double>(in.float64_value()));
    case wire::PropertyValue::kMissingFloat32:
      return Value(std::optional<float>());
    case wire::PropertyValue::kFloat32Value:
      return Value(std::optional<float>(in.float32_value()));
    case wire::PropertyValue::kMissingBool:
      return Value(std::optional<bool>());
    case wire::PropertyValue::kBoolValue:
      return Value(std::optional<bool>(in.bool_value()));
    case wire::PropertyValue::kMissingString:
      return Value(std::optional<std::string>());
    case wire::PropertyValue::kStringValue:
      return Value(std::optional<std::string>(in.string_value()));
    case wire::PropertyValue::VALUE_NOT_SET:
      break;
  }
  return std::unexpected(malformed("a property value without a value"));
}

void to_wire(const gdal_based::PositionLine& line, wire::PositionLine& out) {
  out.mutable_segments()->Reserve(static_cast<int>(line.segments.size()));
  for (const gdal_based::PositionLineSegment& vertex : line.segments) {
    auto& added = *out.add_segments();
    added.set_x(vertex.x);
    added.set_y(vertex.y);
    added.set_acc_length(vertex.acc_length);
  }
  to_wire(line.attributes, *out.mutable_attributes());
}

Decoded<gdal_based::PositionLine> from_wire(const wire::PositionLine& in) {
  gdal_based::PositionLine line;
  line.segments.reserve(static_cast<std::size_t>(in.segments_size()));
  for (const auto& vertex : in.segments()) {
    // The accumulated length is taken as sent and not recomputed from the coordinates.
    line.segments.push_back({vertex.x(), vertex.y(), vertex.acc_length()});
  }
  auto attributes = from_wire(in.attributes());
  if (!attributes) return std::unexpected(std::move(attributes.error()));
  line.attributes = std::move(*attributes);
  return line;
}

void to_wire(const ErrorReport& report, wire::RelayedError& out) {
  // `layer` and `at` move in step, so that each report in the chain gets the message nested at the
  // same depth.
  wire::RelayedError* layer = &out;
  for (const ErrorReport* at = &report; at != nullptr; at = at->cause()) {
    // A nested message is created only when there is a further report. The innermost layer
    // therefore has no cause, which is how from_wire finds the end of the chain.
    if (at != &report) layer = layer->mutable_cause();
    layer->set_text(at->text());
    layer->set_debug(at->error_debug_text());
    layer->set_where(at->place());
    // Called for each layer, though from_wire accepts a typed error only on the innermost one.
    typed_to_wire(*at, *layer);
  }
}

Decoded<ErrorReport> from_wire(
    const wire::RelayedError& in,
    const std::function<std::optional<ErrorReport>(std::uint64_t)>& import_refusal) {
  // A chain is messages around one report, typed or not: rebuilt from the innermost out.
  std::vector<const wire::RelayedError*> layers;
  // Collects pointers into `in` from the outermost layer inwards, without copying. `cause()` is
  // followed only after has_cause() has said that there is one.
  for (const wire::RelayedError* at = &in;; at = &at->cause()) {
    layers.push_back(at);
    if (!at->has_cause()) break;
    // Each layer is a message the reader put around the next; a hundred say all there is.
    if (layers.size() > 100) return std::unexpected(malformed("an error wrapped past 100 times"));
  }
  const wire::RelayedError& innermost = *layers.back();
  std::optional<ErrorReport> report;
  switch (innermost.typed_case()) {
    case wire::RelayedError::kGdal: {
      auto error = gdal_error_of(innermost.gdal());
      if (!error) return std::unexpected(std::move(error.error()));
      // A report built here would otherwise name this place as its origin; relayed_from gives it
      // the place the reader sent.
      report = ErrorReport(std::move(*error)).relayed_from(innermost.where());
      break;
    }
    case wire::RelayedError::kParser: {
      auto error = parser_error_of(innermost.parser());
      if (!error) return std::unexpected(std::move(error.error()));
      report = ErrorReport(std::move(*error)).relayed_from(innermost.where());
      break;
    }
    case wire::RelayedError::kUnboundedQuery: {
      const auto& typed = innermost.unbounded_query();
      report = ErrorReport(gdal_based::UnboundedQuery{
                               typed.file(), optional_text(typed.has_table(), typed.table()),
                               typed.view(), typed.grown(), typed.limit()})
                   .relayed_from(innermost.where());
      break;
    }
    case wire::RelayedError::kMemoryLimit: {
      const auto& typed = innermost.memory_limit();
      report =
          ErrorReport(gdal_based::MemoryLimit{typed.file(), typed.has_mebibytes()
                                                                ? std::optional(typed.mebibytes())
                                                                : std::nullopt})
              .relayed_from(innermost.where());
      break;
    }
    case wire::RelayedError::kImportRefusal:
      report = import_refusal(innermost.import_refusal());
      // The lookup returns nothing for an unknown number, so a reader cannot make up a refusal,
      // and `report` holds a value whenever the switch is left.
      if (!report) return std::unexpected(malformed("a refusal the import never sent"));
      break;
    case wire::RelayedError::TYPED_NOT_SET:
      report = ErrorReport::relayed(innermost.text(), innermost.debug(), innermost.where());
      break;
  }
  // Starts one past the innermost layer, which is already rebuilt. For the layers A, B, C with A
  // outermost, C is the report, B wraps it first and A last. With a single layer the loop does not
  // run.
  for (auto layer = layers.rbegin() + 1; layer != layers.rend(); ++layer) {
    if ((*layer)->typed_case() != wire::RelayedError::TYPED_NOT_SET) {
      return std::unexpected(malformed("a typed error that wraps another"));
    }
    // A wrapping layer contributes its text and place; its debug text is not read.
    report = std::move(*report).wrap_with_message((*layer)->text()).relayed_from((*layer)->where());
  }
  return std::move(*report);
}

ErrorReport import_refusal_report(std::uint64_t number, const wire::RelayedError& refusal) {
  return ErrorReport(ImportRefusal{number, refusal.text(), refusal.debug()});
}

}  // namespace kel_parsers::gis_reader
