// Records that select elements of another representation: sub-representations and grid
// connection sets.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "kel_parsers/resqml/array_records.hpp"
#include "kel_parsers/resqml/common_records.hpp"
#include "kel_parsers/resqml/indexable_element.hpp"
#include "kel_parsers/resqml/xml_member.hpp"

namespace kel_parsers::resqml {

// Plain value records filled through member tables: each xml_members() pairs an XML name with a
// field pointer, and the field's type decides how that member is read. The records nest, so a
// sub-representation holds patches and each patch holds its index lists, while a grid connection
// set stands alone with its arrays directly inside.
struct ElementIndices {
  // May hold Other with an unrecognised text, so check the alternative before treating the indices
  // as pillars or interval edges.
  IndexableElementKind indexable_element;
  Hdf5Array indices;

  static constexpr auto xml_members() {
    return std::tuple{xml_member("IndexableElement", &ElementIndices::indexable_element),
                      xml_member("Indices", &ElementIndices::indices)};
  }
  bool operator==(const ElementIndices&) const = default;
};

// One list of indices, or two for element pairs (a cell and one of its faces).
struct SubRepresentationPatch {
  std::uint64_t patch_index = 0;
  std::uint64_t count = 0;
  // The default occurrence asks for at least one list, in one unbroken run, but sets no upper
  // bound; code that expects one list or a pair must check the size.
  std::vector<ElementIndices> element_indices;

  static constexpr auto xml_members() {
    return std::tuple{xml_member("PatchIndex", &SubRepresentationPatch::patch_index),
                      xml_member("Count", &SubRepresentationPatch::count),
                      xml_member("ElementIndices", &SubRepresentationPatch::element_indices)};
  }
  bool operator==(const SubRepresentationPatch&) const = default;
};

struct SubRepresentation {
  Citation citation;
  Uuid uuid;
  std::optional<DataObjectReference> represented_interpretation;
  DataObjectReference supporting_representation;
  std::vector<SubRepresentationPatch> sub_representation_patch;

  // A field added to the struct needs an entry here too: without one it keeps its default, though
  // the defaulted operator== still compares it.
  static constexpr auto xml_members() {
    return std::tuple{
        xml_member("Citation", &SubRepresentation::citation),
        xml_member("@uuid", &SubRepresentation::uuid),
        xml_member("RepresentedInterpretation", &SubRepresentation::represented_interpretation),
        xml_member("SupportingRepresentation", &SubRepresentation::supporting_representation),
        xml_member("SubRepresentationPatch", &SubRepresentation::sub_representation_patch)};
  }
  bool operator==(const SubRepresentation&) const = default;
};

struct GridConnectionSetRepresentation {
  Citation citation;
  Uuid uuid;
  std::optional<DataObjectReference> represented_interpretation;
  std::uint64_t count = 0;
  Hdf5Array cell_index_pairs;
  // Empty when the element is absent, so test it before matching faces to cell pairs.
  std::optional<Hdf5Array> local_face_per_cell_index_pairs;
  // A list even for a single grid; the default occurrence requires one or more, side by side.
  std::vector<DataObjectReference> grid;

  static constexpr auto xml_members() {
    using R = GridConnectionSetRepresentation;
    return std::tuple{xml_member("Citation", &R::citation),
                      xml_member("@uuid", &R::uuid),
                      xml_member("RepresentedInterpretation", &R::represented_interpretation),
                      xml_member("Count", &R::count),
                      xml_member("CellIndexPairs", &R::cell_index_pairs),
                      xml_member("LocalFacePerCellIndexPairs", &R::local_face_per_cell_index_pairs),
                      xml_member("Grid", &R::grid)};
  }
  bool operator==(const GridConnectionSetRepresentation&) const = default;
};

}  // namespace kel_parsers::resqml
