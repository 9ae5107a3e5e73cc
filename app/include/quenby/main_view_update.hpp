// What the main view shows per kind of profile file: the matched files and the attributes their
// features carry, matched against the selected feature class.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kel_api/records.hpp"
#include "quenby/states.hpp"

namespace quenby {

// The kinds in the page's order, by the name under which a class lists their attributes.
inline constexpr std::array<std::string_view, 4> kProfileKindNames = {"Position Line", "Horizon",
                                                                      "Fault", "Misc"};

// One attribute a class defines for a sub-feature kind.
struct ClassAttributeCandidate {
  std::int64_t id = 0;
  std::string name;
  kel3_api::AttributeDatatype datatype = kel3_api::AttributeDatatype::Int;
  std::string sub_feature_kind;
};

// The sub-feature attributes of the class, group by group; none without a class.
[[nodiscard]] std::vector<ClassAttributeCandidate> class_attribute_candidates(
    const kel3_api::FeatureClassDetails* feature_class);

// Per attribute name: counted from the first entry with a value, typed by that value, matched
// to the first candidate of this kind with the same name and type.
[[nodiscard]] KindAttributeMap summarize_kind_attributes(
    const std::vector<MatchedFile>& files, std::string_view kind_name,
    const std::vector<ClassAttributeCandidate>& candidates);

// `[[file names per kind...],[attribute map per kind...]]`, compact; members by name.
[[nodiscard]] std::string write_main_view_update(const FileData& files,
                                                 const std::vector<KindAttributeMap>& maps);

}  // namespace quenby
