// What the mesh readers (OBJ, STL, X3DOM binary) share: the colour of a surface whose file names
// none, the collection name of the OBJ and X3DOM binary imports, and opening the collection with
// its one TIN part.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "kel_geometry/attributes.hpp"
#include "kel_geometry/error.hpp"
#include "kel_geometry/geometry_collection.hpp"
#include "kel_geometry/geometry_kinds.hpp"
#include "kel_geometry/records.hpp"
#include "kel_parsers/lib/collection_target.hpp"

namespace kel_parsers {

// Opaque green.
inline constexpr kel_geometry::Color kDefaultMeshColour{.a = 1.0F, .r = 0.0F, .g = 1.0F, .b = 0.0F};
inline constexpr std::string_view kTinCollectionName = "Tin-Metadata";

// Opens the collection `name` with `colour` as its colour attribute and creates its one TIN part,
// which the reader then fills.
[[nodiscard]] inline std::expected<kel_geometry::GeometryCollection*, kel_geometry::ErrorReport>
open_tin_collection(const CollectionOpener& open, std::string name, kel_geometry::Color colour) {
  kel_geometry::GeometryDescription description;
  description.description_name = std::move(name);
  description.description_attributes = {
      {kel_geometry::AttributeKey::color(), kel_geometry::AttributeValue(colour)}};
  auto collection = open(description, {});
  if (!collection) return std::unexpected(std::move(collection.error()));
  if (auto created = (*collection)->create_tin({}); !created) {
    return std::unexpected(std::move(created.error()));
  }
  return *collection;
}

}  // namespace kel_parsers
