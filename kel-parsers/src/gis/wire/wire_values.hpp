// The values the GIS reader and the import exchange, to and from their messages.
//
// Decoding what the reader sent is decoding untrusted input: each `from_wire` checks every kind
// against its enumeration and every count against what it counts, and names what it found wrong.
// What the import sends the reader is decoded the same way, though the reader trusts its import.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kel_geometry/attributes.hpp"
#include "kel_geometry/error.hpp"
#include "kel_geometry/geometry_kinds.hpp"
#include "kel_geometry/properties.hpp"
#include "kel_parsers/gdal_based/header_options.hpp"
#include "kel_parsers/gdal_based/position_line.hpp"
#include "kel_parsers/lib/file_header.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"
#include "wire/gis_reader.pb.h"

namespace kel_parsers::gis_reader {

namespace wire = ::kq::gis_wire;

// What was wrong with a message, for the refusal that names the reader's reply malformed.
struct Malformed {
  std::string what;
};

template <typename T>
using Decoded = std::expected<T, Malformed>;

// The attribute key of the kind numbered `kind` (kel_geometry::AttributeKey::Kind): a SEG-Y key
// of `segy_kind` and `segy_header`, a custom key of `custom`.
[[nodiscard]] Decoded<kel_geometry::AttributeKey> attribute_key(std::uint32_t kind,
                                                                std::uint32_t segy_kind,
                                                                std::uint32_t segy_header,
                                                                std::string custom);

void to_wire(const kel_geometry::AttributeList& attributes, wire::Attributes& out);
[[nodiscard]] Decoded<kel_geometry::AttributeList> from_wire(const wire::Attributes& in);

void to_wire(const gdal_based::GdalHeaderOptions& options, wire::HeaderOptions& out);
[[nodiscard]] Decoded<gdal_based::GdalHeaderOptions> from_wire(const wire::HeaderOptions& in);

void to_wire(const ReaderImportOptions& options, wire::ImportOptions& out);
[[nodiscard]] Decoded<ReaderImportOptions> from_wire(const wire::ImportOptions& in);

// A collection as a reader opens it: its description and the properties it declares, which the
// GIS readers declare empty, of scalar types.
struct CollectionOpened {
  kel_geometry::GeometryDescription description;
  std::vector<kel_geometry::GeometryProperty> properties;
};
void to_wire(const kel_geometry::GeometryDescription& description,
             const std::vector<kel_geometry::GeometryProperty>& properties,
             wire::CollectionOpening& out);
[[nodiscard]] Decoded<CollectionOpened> from_wire(const wire::CollectionOpening& in);

// A property value of a scalar type; false for a type the GIS readers never make.
[[nodiscard]] bool to_wire(std::size_t property, const kel_geometry::PropertyValue& value,
                           wire::PropertyValue& out);
[[nodiscard]] Decoded<kel_geometry::PropertyValue> from_wire(const wire::PropertyValue& in);

void to_wire(const gdal_based::PositionLine& line, wire::PositionLine& out);
[[nodiscard]] Decoded<gdal_based::PositionLine> from_wire(const wire::PositionLine& in);

// An error report with what it wraps. The GDAL readers' typed errors (GdalError, ParserError,
// UnboundedQuery, MemoryLimit) keep their type; a refusal the import sent keeps its number; any
// other error keeps its texts.
void to_wire(const kel_geometry::ErrorReport& report, wire::RelayedError& out);

// The report the reader relayed, rebuilt with the typed errors it carried; `import_refusal` gives
// back the import's own report for a number it sent with a refusal, none for a number it never
// sent. The place each report was raised is the reader's, named in its diagnostic text.
[[nodiscard]] Decoded<kel_geometry::ErrorReport> from_wire(
    const wire::RelayedError& in,
    const std::function<std::optional<kel_geometry::ErrorReport>(std::uint64_t)>& import_refusal);

// In the reader: the report of a refusal the import sent with `number`, carrying its texts, which
// the reader relays back as that number (to_wire).
[[nodiscard]] kel_geometry::ErrorReport import_refusal_report(std::uint64_t number,
                                                              const wire::RelayedError& refusal);

}  // namespace kel_parsers::gis_reader
