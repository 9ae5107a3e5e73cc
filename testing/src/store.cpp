// Lookups and session handling of the in-memory store.
#include "kel_testing/store.hpp"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>

namespace kel_testing {
namespace {

// Scans from the front and returns a pointer into the vector itself, or null when nothing matches.
// On duplicate keys the first item wins. The pointer lasts only until the vector is changed in a
// way that moves or removes its items.
template <typename Item, typename Key>
auto* find_by(std::vector<Item>& items, Key Item::*member, const Key& key) {
  const auto found = std::find_if(items.begin(), items.end(),
                                  [&](const Item& item) { return item.*member == key; });
  return found == items.end() ? nullptr : &*found;
}

// Reuses the search above. The cast does no writing: the items are only read, and the result turns
// const again on return.
template <typename Item, typename Key>
const Item* find_by(const std::vector<Item>& items, Key Item::*member, const Key& key) {
  return find_by(const_cast<std::vector<Item>&>(items), member, key);
}

// Covers every kind of record, down to the attributes nested in feature classes, because a single
// counter hands out new ids. It starts at 0, so an empty scenario gives 0. The constructor then
// takes at least 1000 and adds one: a largest id of 7 gives 1001 as the next id, 1500 gives 1501.
std::int64_t largest_id(const Scenario& scenario) {
  std::int64_t largest = 0;
  const auto take = [&](const auto& items) {
    for (const auto& item : items) largest = std::max<std::int64_t>(largest, item.id);
  };
  take(scenario.users);
  take(scenario.reference_systems);
  take(scenario.feature_classes);
  take(scenario.features);
  take(scenario.pirk_elements);
  take(scenario.pirk_links);
  for (const auto& feature_class : scenario.feature_classes) {
    take(feature_class.attributes);
    for (const auto& group : feature_class.sub_feature_attributes) take(group.attributes);
  }
  return largest;
}

}  // namespace

const User* StoreData::user_by_id(std::int32_t id) const {
  return find_by(users, &User::id, id);
}

const User* StoreData::user_by_name(std::string_view name) const {
  // The copy to std::string is needed because both arguments must agree on the template's Key
  // type; a string_view would not match the member's type.
  return find_by(users, &User::name, std::string(name));
}

const ReferenceSystem* StoreData::reference_system(std::int32_t id) const {
  return find_by(reference_systems, &ReferenceSystem::id, id);
}

const FeatureClass* StoreData::feature_class(std::int64_t id) const {
  return find_by(feature_classes, &FeatureClass::id, id);
}

FeatureClass* StoreData::feature_class(std::int64_t id) {
  return find_by(feature_classes, &FeatureClass::id, id);
}

const Feature* StoreData::feature(std::int64_t id) const {
  return find_by(features, &Feature::id, id);
}

const PirkElement* StoreData::pirk_element(std::int64_t id) const {
  return find_by(pirk_elements, &PirkElement::id, id);
}

bool StoreData::has_commit(std::int64_t id) const {
  return find_by(commits, &Commit::id, id) != nullptr;
}

std::uint64_t StoreData::feature_count(std::int64_t feature_class_id) const {
  return static_cast<std::uint64_t>(std::count_if(
      features.begin(), features.end(),
      [&](const Feature& feature) { return feature.feature_class_id == feature_class_id; }));
}

Store::Store(const Scenario& scenario) {
  data_.version = scenario.version;
  data_.users = scenario.users;
  data_.reference_systems = scenario.reference_systems;
  data_.feature_classes = scenario.feature_classes;
  data_.features = scenario.features;
  data_.pirk_elements = scenario.pirk_elements;
  data_.pirk_links = scenario.pirk_links;
  // New records get ids no scenario record has, so lookups by id stay unambiguous.
  data_.next_id = std::max<std::int64_t>(largest_id(scenario), 1000) + 1;
}

// Turns 16 random bytes into 32 hex digits and returns nothing when OpenSSL has no randomness to
// give. The user id is not checked here; user_of_session looks the user up later.
std::optional<std::string> Store::open_session(std::int32_t user_id) {
  std::array<unsigned char, 16> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) return std::nullopt;
  std::string session_id;
  for (const auto byte : random) session_id += fmt::format("{:02x}", byte);
  std::lock_guard lock(mutex_);
  data_.sessions[session_id] = user_id;
  return session_id;
}

// Returns a copy of the user, since a pointer into the store would outlive the lock. An unknown
// session and a session whose user does not exist both give nothing.
std::optional<User> Store::user_of_session(const std::string& session_id) const {
  std::lock_guard lock(mutex_);
  const auto found = data_.sessions.find(session_id);
  if (found == data_.sessions.end()) return std::nullopt;
  const User* user = data_.user_by_id(found->second);
  return user != nullptr ? std::optional<User>(*user) : std::nullopt;
}

// Forgets the sessions only. Ids handed out before then give no user, while all other data stays.
void Store::expire_sessions() {
  std::lock_guard lock(mutex_);
  data_.sessions.clear();
}

}  // namespace kel_testing
