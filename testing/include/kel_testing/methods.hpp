// The twelve remote methods the test server answers, with their wire names and paths.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kel_testing {

enum class Method {
  get_feature_class_descriptions,
  get_feature_class_description,
  get_fc_description_of_feature,
  add_feature_attribute,
  create_commit,
  get_user_by_name,
  list_srs,
  get_version,
  list_all_elements,
  list_all_element_links,
  create_link_adjacency,
  create_feature2,
};

inline constexpr std::size_t kMethodCount = 12;

struct MethodInfo {
  Method method;
  std::string_view service;
  std::string_view name;  // as on the wire, e.g. "CreateCommit"
};

inline constexpr std::array<MethodInfo, kMethodCount> kMethods{{
    {Method::get_feature_class_descriptions, "KelFeatureClassApi",
     "get_feature_class_descriptions"},
    {Method::get_feature_class_description, "KelFeatureClassApi", "get_feature_class_description"},
    {Method::get_fc_description_of_feature, "KelFeatureClassApi", "get_fc_description_of_feature"},
    {Method::add_feature_attribute, "KelFeatureClassApi", "add_feature_attribute"},
    {Method::create_commit, "KelCommits", "CreateCommit"},
    {Method::get_user_by_name, "KelUserManagment", "GetUserByName"},
    {Method::list_srs, "KelSrsApi", "list_srs"},
    {Method::get_version, "KelNetworkApi", "get_version"},
    {Method::list_all_elements, "KelPirk", "ListAllElements"},
    {Method::list_all_element_links, "KelPirk", "ListAllElementLinks"},
    {Method::create_link_adjacency, "KelPirk", "CreateLinkAdjacency"},
    {Method::create_feature2, "KelFeatureApi", "create_feature2"},
}};

constexpr const MethodInfo& method_info(Method method) {
  return kMethods[static_cast<std::size_t>(method)];
}

// The wire name, e.g. "CreateCommit".
constexpr std::string_view method_name(Method method) {
  return method_info(method).name;
}

// Accepts the wire name ("CreateCommit") or the full path ("/KelCommits/CreateCommit").
std::optional<Method> method_from_name(std::string_view text);

}  // namespace kel_testing
