// The main-view update: files and attribute summaries per kind of profile file.
#include "quenby/main_view_update.hpp"

#include <nlohmann/json.hpp>

#include "kel_api/conversions.hpp"
#include "kel_geometry/attributes.hpp"
#include "quenby/profile_attributes.hpp"
#include "quenby/workflow_commands.hpp"
#include "quenby/workflow_error.hpp"

namespace quenby {
namespace {

// Builds the page's update from files that are already stored: per kind it counts the attributes
// found in the file headers, links them to attributes of the selected class, and writes file names
// and summaries as JSON. update_main_view locks the user data and the files, derives the
// candidates, summarizes each kind, stores the maps in the attribute state and writes the answer
// from the same maps. The order of the kinds here fixes the positions in both halves of the
// answer, and it must match kProfileKindNames, which is read with the same index.
constexpr std::array kKinds = {ProfileFileKind::Location, ProfileFileKind::Horizon,
                               ProfileFileKind::Fault, ProfileFileKind::Misc};

// Name, datatype and kind must all agree, and the first such candidate wins. The result points
// into the given vector, so it is valid only while that vector lives unchanged.
const ClassAttributeCandidate* find_candidate(
    const std::vector<ClassAttributeCandidate>& candidates, const std::string& name,
    AttributeDatatype datatype, std::string_view kind_name) {
  for (const auto& candidate : candidates) {
    if (candidate.name == name && candidate.datatype == datatype &&
        candidate.sub_feature_kind == kind_name) {
      return &candidate;
    }
  }
  return nullptr;
}

// Writes [count, [id, kind], datatype name]; the middle entry is null when no class attribute was
// found.
nlohmann::json entry_json(const AttributeSummary& summary) {
  nlohmann::json class_attribute = nullptr;
  if (summary.class_attribute) {
    class_attribute = {summary.class_attribute->first, summary.class_attribute->second};
  }
  return {summary.count, class_attribute, attribute_datatype_name(summary.datatype)};
}

}  // namespace

// Flattens the groups into one list in which each attribute carries its group's kind. Null stands
// for no selected class and gives an empty list, so later summaries get no class attribute.
std::vector<ClassAttributeCandidate> class_attribute_candidates(
    const kel3_api::FeatureClassDetails* feature_class) {
  std::vector<ClassAttributeCandidate> candidates;
  if (feature_class == nullptr) return candidates;
  for (const auto& group : feature_class->subfeature_attributes) {
    for (const auto& attribute : group.attributes) {
      candidates.push_back(
          {attribute.id, attribute.name, attribute.datatype, group.sub_feature_kind});
    }
  }
  return candidates;
}

KindAttributeMap summarize_kind_attributes(const std::vector<MatchedFile>& files,
                                           std::string_view kind_name,
                                           const std::vector<ClassAttributeCandidate>& candidates) {
  KindAttributeMap summaries;
  for (const auto& file : files) {
    for (const auto& header : file.headers) {
      for (const auto& attribute : header.attributes) {
        std::string name = kel_geometry::fmt_attribute_key(attribute.key);
        // The first value with a datatype settles the entry; later ones only raise the count,
        // whatever their type. An integer followed by two texts under one name gives count 3 with
        // the integer datatype.
        if (auto known = summaries.find(name); known != summaries.end()) {
          ++known->second.count;
          continue;
        }
        const auto datatype = kel3_api::attribute_value_datatype(attribute.value);
        // A value without a datatype cannot start an entry, but it does count once the entry
        // exists: none, 5, none gives count 2.
        if (!datatype) continue;
        AttributeSummary summary{
            .count = 1, .class_attribute = std::nullopt, .datatype = *datatype};
        if (const auto* found = find_candidate(candidates, name, *datatype, kind_name)) {
          summary.class_attribute.emplace(found->id, found->sub_feature_kind);
        }
        // The name is moved only here, after the candidate search has used it.
        summaries.emplace(std::move(name), std::move(summary));
      }
    }
  }
  return summaries;
}

std::string write_main_view_update(const FileData& files,
                                   const std::vector<KindAttributeMap>& maps) {
  nlohmann::json names = nlohmann::json::array();
  // A kind without files still adds an empty list, so the page can rely on the position of each
  // kind.
  for (const auto kind : kKinds) {
    nlohmann::json kind_names = nlohmann::json::array();
    for (const auto& file : files_of_kind(files, kind)) {
      kind_names.push_back(file.path.filename().string());
    }
    names.push_back(std::move(kind_names));
  }
  nlohmann::json attributes = nlohmann::json::array();
  for (const auto& map : maps) {
    nlohmann::json members = nlohmann::json::object();
    for (const auto& [name, summary] : map) members[name] = entry_json(summary);
    attributes.push_back(std::move(members));
  }
  const nlohmann::json update = {std::move(names), std::move(attributes)};
  // File names may hold bytes that are not UTF-8; with the replace handler they are substituted,
  // where the default would throw.
  return update.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

CommandAnswer<std::string> update_main_view(UserDataState& user_data_state,
                                            FileDataState& file_state,
                                            AttributeState& attribute_state) {
  // Lock order: user data, then file data; the attribute state inside both.
  auto user_data = lock_state(user_data_state, "lock poisoned");
  if (!user_data) return std::unexpected(to_command_error(std::move(user_data.error())));
  auto files = lock_state(file_state, "lock poisoned");
  if (!files) return std::unexpected(to_command_error(std::move(files.error())));

  const std::optional<UserData>& data = **user_data;
  // Without user data or a selected class the attributes are still counted, only without links to
  // class attributes.
  const auto candidates =
      class_attribute_candidates(data && data->selected_class ? &*data->selected_class : nullptr);
  std::vector<KindAttributeMap> maps;
  for (std::size_t index = 0; index < kKinds.size(); ++index) {
    maps.push_back(summarize_kind_attributes(files_of_kind(**files, kKinds[index]),
                                             kProfileKindNames[index], candidates));
  }
  {
    // The inner scope releases the attribute state before the answer is written. The maps are
    // copied, not moved, since the answer still needs them.
    auto shown = lock_state(attribute_state, "Lock poisoned");
    if (!shown) return std::unexpected(to_command_error(std::move(shown.error())));
    **shown = maps;
  }
  // The file lock is still held, so the names come from the same files that were summarized.
  return write_main_view_update(**files, maps);
}

}  // namespace quenby
