// Start-up registration of the application's managed states.
#include "quenby/state_registry.hpp"

#include "quenby/states.hpp"

namespace quenby {

std::expected<void, StateError> manage_application_states(StateRegistry& registry) {
  std::expected<void, StateError> managed;
  // Stops at the first refusal; later states are then not registered.
  const auto manage = [&]<typename State>() {
    if (managed) managed = registry.manage<State>();
  };
  manage.operator()<AppState>();
  manage.operator()<UserDataState>();
  manage.operator()<FileDataState>();
  manage.operator()<UserMaskState>();
  manage.operator()<FolderState>();
  manage.operator()<AttributeState>();
  return managed;
}

}  // namespace quenby
