// The test server's in-memory data: what the scenario set up, what clients created since, and
// the open sessions. One lock guards it all; calls are short.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kel_testing/scenario.hpp"
#include "kel_testing/uploaded_feature.hpp"

namespace kel_testing {

struct StoreData {
  std::string version;
  std::vector<User> users;
  std::vector<ReferenceSystem> reference_systems;
  std::vector<FeatureClass> feature_classes;
  // Features of the scenario and features created by uploads.
  std::vector<Feature> features;
  std::vector<PirkElement> pirk_elements;
  std::vector<NodeLink> pirk_links;
  std::vector<Commit> commits;
  std::vector<UploadedFeature> uploads;
  std::map<std::string, std::int32_t> sessions;  // session id to user id
  std::int64_t next_id = 1;                      // one counter for every new record

  const User* user_by_id(std::int32_t id) const;
  const User* user_by_name(std::string_view name) const;
  const ReferenceSystem* reference_system(std::int32_t id) const;
  const FeatureClass* feature_class(std::int64_t id) const;
  FeatureClass* feature_class(std::int64_t id);
  const Feature* feature(std::int64_t id) const;
  const PirkElement* pirk_element(std::int64_t id) const;
  bool has_commit(std::int64_t id) const;
  std::uint64_t feature_count(std::int64_t feature_class_id) const;
};

class Store {
 public:
  explicit Store(const Scenario& scenario);

  // Runs `action` with the data under the lock and returns its result.
  template <typename Action>
  auto read(Action&& action) const {
    std::lock_guard lock(mutex_);
    return std::forward<Action>(action)(std::as_const(data_));
  }
  template <typename Action>
  auto write(Action&& action) {
    std::lock_guard lock(mutex_);
    return std::forward<Action>(action)(data_);
  }

  // A new random session id for a user who just proved their password; nothing when the system
  // has no randomness to give.
  std::optional<std::string> open_session(std::int32_t user_id);
  std::optional<User> user_of_session(const std::string& session_id) const;
  // Forgets every session, as a server does when sessions time out.
  void expire_sessions();

 private:
  mutable std::mutex mutex_;
  StoreData data_;
};

}  // namespace kel_testing
