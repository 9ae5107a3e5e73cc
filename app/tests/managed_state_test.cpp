// Managed states: registration once per type, empty at start, poisoning on a throw.
#include <gtest/gtest.h>

#include <stdexcept>

#include "quenby/state_registry.hpp"
#include "quenby/states.hpp"

namespace quenby {
namespace {

// Checks the two steps by which a state is reached, each of which can fail: find gives a pointer,
// null for an unregistered type, and lock gives a result that holds a guard unless the state is
// poisoned.
TEST(StateRegistry, ApplicationStatesStartEmpty) {
  StateRegistry registry;
  ASSERT_TRUE(manage_application_states(registry).has_value());
  // value() unwraps the lock's result and the arrow goes through the guard, so false here means an
  // empty state, not a failed lock.
  EXPECT_FALSE(registry.find<AppState>()->lock().value()->has_value());
  EXPECT_FALSE(registry.find<UserDataState>()->lock().value()->has_value());
  EXPECT_FALSE(registry.find<FolderState>()->lock().value()->has_value());
  EXPECT_EQ(*registry.find<UserMaskState>()->lock().value(), ProfileMask{});
  // The named guard keeps the lock while all three fields are read.
  const auto files = registry.find<FileDataState>()->lock().value();
  EXPECT_FALSE(files->exaggeration_values.has_value());
  EXPECT_TRUE(files->location_files.empty() && files->profile_names.empty());
  EXPECT_TRUE(registry.find<AttributeState>()->lock().value()->empty());
}

TEST(StateRegistry, SecondStateOfOneTypeIsRefusedWithItsFullName) {
  StateRegistry registry;
  ASSERT_TRUE(registry.manage<FolderState>().has_value());
  const auto again = registry.manage<FolderState>();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().text, "state for type 'quenby::FolderState' is already being managed");
  // Registering the whole set meets the same duplicate and passes its error on.
  EXPECT_EQ(manage_application_states(registry).error().text,
            "state for type 'quenby::FolderState' is already being managed");
}

TEST(StateRegistry, UnregisteredTypeIsNotFound) {
  StateRegistry registry;
  EXPECT_EQ(registry.find<AppState>(), nullptr);
}

TEST(ManagedState, HolderThatThrowsPoisonsTheLock) {
  AppState state;
  try {
    auto login = state.lock().value();
    *login = Credentials{"half written", 0, "", "", "", false};
    // Unwinding destroys login before the catch runs; a guard released that way poisons the state.
    throw std::runtime_error("fault while holding the lock");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(state.lock().has_value());
}

TEST(ManagedState, NormalReleaseKeepsTheLockUsable) {
  FolderState state;
  { **state.lock() = std::filesystem::path("/data"); }
  // The guard above was a temporary, gone when its statement ended, so this lock succeeds.
  EXPECT_EQ(state.lock().value()->value(), "/data");
}

TEST(Credentials, CloneIsAnEqualIndependentCopy) {
  const Credentials original{"host", 8443, "user", "secret", "/ca.crt", true};
  auto copy = clone_credentials(original);
  EXPECT_EQ(copy, original);
  copy.password.clear();
  EXPECT_EQ(original.password, "secret");
}

}  // namespace
}  // namespace quenby
