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
#include "kel_parsers/resqml/deserialize.hpp"
#include "kel_parsers/resqml/epc_archive.hpp"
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
                 PropertyKind, StringTableLookup, GridConnectionSetRepresentation,
                 DiscreteProperty>;

struct ResqmlEntry {
  ResqmlObject object;
  Uuid uuid;
  std::vector<Relationship> relationships;  // of the object's part, in document order
};

// Iteration order is unspecified: consumers must not rely on it.
using ResqmlObjectMap = std::unordered_map<Uuid, ResqmlEntry>;

// An object part that gave no record: its object type is unknown here (no error), or its part
// or relationships part could not be read as its type requires (the error). One such object must
// not keep the user from the rest of the package; whoever needs it reports its error.
struct SkippedObject {
  std::string part_name;    // as the content types list it
  std::string object_type;  // "obj_…"
  ObjectSummary summary;
  std::optional<kel_geometry::ErrorReport> error;
};

struct ResqmlPackage {
  ResqmlObjectMap objects;
  std::vector<SkippedObject> skipped;  // in listing order
};

// Whether an object type is one of values on the elements of a representation:
// "obj_ContinuousProperty", "obj_CommentProperty", "obj_DiscretePropertySeries" and the like.
[[nodiscard]] bool is_property_type(std::string_view object_type);

// The grid of an entry, or nullptr for every other object type.
[[nodiscard]] const IjkGridRepresentation* as_ijk_grid(const ResqmlObject& object);

class EpcArchive;

// Reads "[Content_Types].xml" and then every part it lists in an Override, in that order, each
// part at most once; each part of a RESQML object type is read with its relationships part (at
// "a/_rels/b.xml.rels" for the part "/a/b.xml", else at "_rels/a/b.xml.rels"; a part with
// neither has no relationships). A failure of the archive or the listing ends the walk; an
// object part of an unknown type, or one that cannot be read, is skipped after a warning. When
// two parts carry the same UUID, the later one is kept.
[[nodiscard]] std::expected<ResqmlPackage, kel_geometry::ErrorReport> read_package(
    std::filesystem::path folder, std::string_view file_name, PackageLimits limits = {});

// The objects of read_package alone.
[[nodiscard]] std::expected<ResqmlObjectMap, kel_geometry::ErrorReport> from_epc(
    std::filesystem::path folder, std::string_view file_name, PackageLimits limits = {});

// What one Override's part holds: nothing for a part that is no RESQML object. The part must
// exist in the archive whatever its content type; an error is a failure of the archive.
using PartObject = std::variant<ResqmlEntry, SkippedObject>;
[[nodiscard]] std::expected<std::optional<PartObject>, kel_geometry::ErrorReport>
resqml_object_from_part(EpcArchive& archive, const Override& entry);

}  // namespace kel_parsers::resqml
