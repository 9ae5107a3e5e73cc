// A whole RESQML package (an EPC archive) read into typed records, keyed by object UUID.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/resqml/crs_records.hpp"
#include "kel_parsers/resqml/epc_records.hpp"
#include "kel_parsers/resqml/feature_records.hpp"
#include "kel_parsers/resqml/grid_records.hpp"
#include "kel_parsers/resqml/property_records.hpp"
#include "kel_parsers/resqml/representation_records.hpp"
#include "kel_parsers/resqml/uuid.hpp"

namespace kel_parsers::resqml {

// Interpretations share one record; the variant tells their kinds apart.
struct HorizonInterpretation {
  Interpretation record;
};
struct EarthModelInterpretation {
  Interpretation record;
};
struct FaultInterpretation {
  Interpretation record;
};

// One object per supported type. The grid record is far larger than the others, so it alone is
// held by pointer and the variant stays small.
using ResqmlObject =
    std::variant<std::unique_ptr<IjkGridRepresentation>, EpcExternalPartReference,
                 HorizonInterpretation, GeneticBoundaryFeature, SubRepresentation,
                 EarthModelInterpretation, OrganizationFeature, LocalTime3dCrs, ContinuousProperty,
                 LocalDepth3dCrs, TectonicBoundaryFeature, FaultInterpretation, CategoricalProperty,
                 PropertyKind, StringTableLookup, GridConnectionSetRepresentation>;

struct ResqmlEntry {
  ResqmlObject object;
  Uuid uuid;
  std::vector<Relationship> relationships;  // of the object's part, in document order
};

// Iteration order is unspecified: consumers must not rely on it.
using ResqmlObjectMap = std::unordered_map<Uuid, ResqmlEntry>;

// The grid of an entry, or nullptr for every other object type.
[[nodiscard]] const IjkGridRepresentation* as_ijk_grid(const ResqmlObject& object);

// Limits on what one package may make this process hold; a part or listing beyond them is
// refused instead of read.
inline constexpr std::uint64_t kMaxPartBytes = std::uint64_t{256} << 20;

class EpcArchive;

// Reads "[Content_Types].xml" and then every part it lists in an Override, in that order; each
// part of a RESQML object type is read with its relationships part. The first failure ends the
// walk; when two parts carry the same UUID, the later one is kept. Parts of unknown object
// types are skipped after a warning.
[[nodiscard]] std::expected<ResqmlObjectMap, kel_geometry::ErrorReport> from_epc(
    std::filesystem::path folder, std::string_view file_name);

// One Override's part: nothing for a part that is no RESQML object. The part must exist in the
// archive whatever its content type.
[[nodiscard]] std::expected<std::optional<ResqmlEntry>, kel_geometry::ErrorReport>
resqml_object_from_part(EpcArchive& archive, const Override& entry);

}  // namespace kel_parsers::resqml
