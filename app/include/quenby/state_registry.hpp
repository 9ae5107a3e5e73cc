// The managed states of one run, registered once each and looked up by type.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

namespace quenby {

template <typename T>
concept ManagedStateType = requires {
  { T::type_name } -> std::convertible_to<std::string_view>;
};

struct StateError {
  std::string text;
};

class StateRegistry {
 public:
  // Creates the state in place; a second state of the same type is refused.
  template <ManagedStateType T>
  [[nodiscard]] std::expected<void, StateError> manage() {
    const std::type_index key(typeid(T));
    if (states_.contains(key)) {
      return std::unexpected(StateError{"state for type '" + std::string(T::type_name) +
                                        "' is already being managed"});
    }
    states_.emplace(key, std::shared_ptr<void>(std::make_shared<T>()));
    return {};
  }

  // Null when no state of that type was registered.
  template <ManagedStateType T>
  [[nodiscard]] T* find() const {
    const auto found = states_.find(std::type_index(typeid(T)));
    return found == states_.end() ? nullptr : static_cast<T*>(found->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// Registers the six states of the application in their start-up order.
[[nodiscard]] std::expected<void, StateError> manage_application_states(StateRegistry& registry);

}  // namespace quenby
