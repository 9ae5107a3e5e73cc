// The six managed states that commands share, and the records they hold.
//
// Each state is created empty at start-up and lives until the process ends; only
// command bodies change what it holds, each under the state's own lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kel_api/records.hpp"
#include "kel_parsers/lib/file_header.hpp"
#include "quenby/attribute_datatype.hpp"
#include "quenby/credentials.hpp"
#include "quenby/managed_state.hpp"

namespace quenby {

// What the main view offers for choice, as the last successful set-up fetched it.
// Positions in its lists are the indices the page sends back.
struct UserData {
  // The server's feature classes of geometry type Profile, in reply order.
  std::vector<kel3_api::FeatureClassWithCount> feature_classes;
  std::vector<kel3_api::SrsRecord> srs_list;
  // The link each line of the Pirk listing stands for.
  std::vector<std::int64_t> pirk_link_ids;
  // The class `get_fc_description` fetched last; empty after every set-up.
  std::optional<kel3_api::FeatureClassDetails> selected_class;
  std::int32_t user_id = 0;
};

// The file-name masks of the four kinds of profile file and the optional attributes
// that name the profiles and hold their exaggeration.
struct ProfileMask {
  std::string location_prefix;
  std::string location_suffix;
  std::string horizon_prefix;
  std::string horizon_suffix;
  std::string fault_prefix;
  std::string fault_suffix;
  std::string misc_prefix;
  std::string misc_suffix;
  std::optional<std::string> name_attribute;
  std::optional<std::string> exaggeration_attribute_name;

  friend bool operator==(const ProfileMask&, const ProfileMask&) = default;
};

// One shapefile that the folder scan matched to a profile: one header per line feature, and the
// profile names the file yields.
struct MatchedFile {
  std::filesystem::path path;
  std::vector<kel_parsers::FileHeader> headers;
  std::vector<std::string> names;
};

struct FileData {
  std::optional<std::vector<double>> exaggeration_values;
  std::vector<MatchedFile> location_files;
  std::vector<MatchedFile> horizon_files;
  std::vector<MatchedFile> fault_files;
  std::vector<MatchedFile> misc_files;
  std::vector<std::string> profile_names;
  // The masks of the scan that wrote all of the above. The stored masks may have changed since
  // (a mask change whose scan left these lists alone), and the upload reads the names and
  // exaggerations with these. Absent while the lists come from no one finished scan: at
  // start-up and after a scan that stopped part-way.
  std::optional<ProfileMask> scan_mask;
  // Why the last scan left no profiles: the text it stopped with. Absent when it finished, and
  // while none ran.
  std::optional<std::string> scan_failure;
};

// Per attribute name of one kind of profile file: how many entries carry it, the
// class attribute it matches (id and sub-feature kind) and the type of its values.
struct AttributeSummary {
  std::uint64_t count = 0;
  std::optional<std::pair<std::int64_t, std::string>> class_attribute;
  AttributeDatatype datatype = AttributeDatatype::Int;
};

using KindAttributeMap = std::unordered_map<std::string, AttributeSummary>;

struct AppState : ManagedState<std::optional<Credentials>> {
  static constexpr std::string_view type_name = "quenby::AppState";
};

struct UserDataState : ManagedState<std::optional<UserData>> {
  static constexpr std::string_view type_name = "quenby::UserDataState";
};

struct FileDataState : ManagedState<FileData> {
  static constexpr std::string_view type_name = "quenby::FileDataState";
};

struct UserMaskState : ManagedState<ProfileMask> {
  static constexpr std::string_view type_name = "quenby::UserMaskState";
};

struct FolderState : ManagedState<std::optional<std::filesystem::path>> {
  static constexpr std::string_view type_name = "quenby::FolderState";
};

struct AttributeState : ManagedState<std::vector<KindAttributeMap>> {
  static constexpr std::string_view type_name = "quenby::AttributeState";
};

}  // namespace quenby
