// Property objects, property kinds and the string tables of categorical properties.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "kel_parsers/resqml/array_records.hpp"
#include "kel_parsers/resqml/common_records.hpp"
#include "kel_parsers/resqml/xml_member.hpp"

namespace kel_parsers::resqml {

// Either a standard kind name, a reference to a kind of the package, both, or neither: the
// record tells the forms apart only by which member is present.
struct PropertyKindRef {
  std::optional<std::string> kind;
  std::optional<DataObjectReference> local_property_kind;

  static constexpr auto xml_members() {
    return std::tuple{xml_member("Kind", &PropertyKindRef::kind),
                      xml_member("LocalPropertyKind", &PropertyKindRef::local_property_kind)};
  }
  bool operator==(const PropertyKindRef&) const = default;
};

struct PatchOfValues {
  std::uint64_t representation_patch_index = 0;
  ValueArray values;

  static constexpr auto xml_members() {
    return std::tuple{
        xml_member("RepresentationPatchIndex", &PatchOfValues::representation_patch_index),
        xml_member("Values", &PatchOfValues::values)};
  }
  bool operator==(const PatchOfValues&) const = default;
};

// The members every property record begins with, in their order.
template <class R>
constexpr auto property_head_members() {
  return std::tuple{xml_member("Citation", &R::citation),
                    xml_member("@uuid", &R::uuid),
                    xml_member("Count", &R::count),
                    xml_member("IndexableElement", &R::indexable_element),
                    xml_member("SupportingRepresentation", &R::supporting_representation),
                    xml_member("PropertyKind", &R::property_kind)};
}

// Minimum and maximum hold one value per component of the property, or none.
struct ContinuousProperty {
  Citation citation;
  Uuid uuid;
  std::uint64_t count = 0;
  std::string indexable_element;  // as written
  DataObjectReference supporting_representation;
  PropertyKindRef property_kind;
  std::vector<double> minimum_value;
  std::vector<double> maximum_value;
  std::string uom;  // as written
  std::vector<PatchOfValues> patch_of_values;

  static constexpr auto xml_members() {
    using R = ContinuousProperty;
    return std::tuple_cat(
        property_head_members<R>(),
        std::tuple{xml_member("MinimumValue", &R::minimum_value, kZeroOrMoreRun),
                   xml_member("MaximumValue", &R::maximum_value, kZeroOrMoreRun),
                   xml_member("UOM", &R::uom), xml_member("PatchOfValues", &R::patch_of_values)});
  }
  bool operator==(const ContinuousProperty&) const = default;
};

// Integer codes whose texts the `lookup` string table gives.
struct CategoricalProperty {
  Citation citation;
  Uuid uuid;
  std::uint64_t count = 0;
  std::string indexable_element;  // as written
  DataObjectReference supporting_representation;
  PropertyKindRef property_kind;
  std::vector<PatchOfValues> patch_of_values;
  DataObjectReference lookup;

  static constexpr auto xml_members() {
    using R = CategoricalProperty;
    return std::tuple_cat(property_head_members<R>(),
                          std::tuple{xml_member("PatchOfValues", &R::patch_of_values),
                                     xml_member("Lookup", &R::lookup)});
  }
  bool operator==(const CategoricalProperty&) const = default;
};

// Integer values without a table of texts (RESQML 2.0.1): the ACTIVE flag of cells, cell
// indices and the like. The members of a categorical property but its lookup; its optional
// minimum and maximum are not read.
struct DiscreteProperty {
  Citation citation;
  Uuid uuid;
  std::uint64_t count = 0;
  std::string indexable_element;  // as written
  DataObjectReference supporting_representation;
  PropertyKindRef property_kind;
  std::vector<PatchOfValues> patch_of_values;

  static constexpr auto xml_members() {
    using R = DiscreteProperty;
    return std::tuple_cat(property_head_members<R>(),
                          std::tuple{xml_member("PatchOfValues", &R::patch_of_values)});
  }
  bool operator==(const DiscreteProperty&) const = default;
};

// A property kind of the package's own, derived from a parent kind.
struct PropertyKind {
  Citation citation;
  Uuid uuid;
  std::string naming_system;
  bool is_abstract = false;
  std::string representative_uom;  // as written
  PropertyKindRef parent_property_kind;

  static constexpr auto xml_members() {
    using R = PropertyKind;
    return std::tuple{xml_member("Citation", &R::citation),
                      xml_member("@uuid", &R::uuid),
                      xml_member("NamingSystem", &R::naming_system),
                      xml_member("IsAbstract", &R::is_abstract),
                      xml_member("RepresentativeUom", &R::representative_uom),
                      xml_member("ParentPropertyKind", &R::parent_property_kind)};
  }
  bool operator==(const PropertyKind&) const = default;
};

// Entries in document order; keys need be neither unique nor ordered.
struct StringTableLookup {
  Citation citation;
  Uuid uuid;
  std::vector<StringLookup> value;

  static constexpr auto xml_members() {
    return std::tuple{xml_member("Citation", &StringTableLookup::citation),
                      xml_member("@uuid", &StringTableLookup::uuid),
                      xml_member("Value", &StringTableLookup::value)};
  }
  bool operator==(const StringTableLookup&) const = default;
};

}  // namespace kel_parsers::resqml
