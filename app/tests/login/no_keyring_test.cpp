// The login store where no Secret Service runs: the file is the fallback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "../support/private_keyring.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "kel_testing/test_server.hpp"
#include "quenby/credentials_file.hpp"
#include "quenby/login_commands.hpp"
#include "quenby/stored_login.hpp"

namespace quenby {
namespace {

namespace fs = std::filesystem;

// The accented letter, space and quotes make a round trip through the file depend on correct
// encoding and escaping.
const Credentials saved{"kel.example.org", 50051, "ann", "s3cr\u00e9t \"x\"", "/ca.crt", true};

// Set before any test reaches a bus, for the whole program.
class NoService : public ::testing::Environment {
 public:
  // GoogleTest calls this before the first test's fixture is built, so each SecretServiceKeyring
  // below is created with NoKeyring already in place.
  void SetUp() override { none_.emplace(); }
  void TearDown() override { none_.reset(); }

 private:
  std::optional<testing::NoKeyring> none_;
};
// GoogleTest takes ownership of the environment. The variable exists so that the registration runs
// during static initialization, before the tests start.
[[maybe_unused]] const auto* const no_service = ::testing::AddGlobalTestEnvironment(new NoService);

class NoKeyringService : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = kel_testing::TemporaryDirectory::create("quenby-no-keyring-");
    ASSERT_TRUE(made) << made.error();
    directory_.emplace(std::move(*made));
  }
  fs::path file() const { return directory_->path() / "kel_mass_importer" / "credentials.toml"; }

  std::optional<kel_testing::TemporaryDirectory> directory_;
  SecretServiceKeyring keyring_;
};

TEST_F(NoKeyringService, WithoutAServiceTheFileKeepsTheSavedPassword) {
  // A lookup without a service is an error; a password that is merely absent would be a success
  // holding an empty optional.
  EXPECT_FALSE(keyring_.find(LoginKey{"kel", 1, "ann"}));
  LoginStore store(file(), keyring_);
  EXPECT_EQ(store.save(saved), SavedPassword::in_file);
  EXPECT_EQ(load_credentials_file(file()), saved);
  EXPECT_EQ(store.load(), saved);
}

// The record asks for its password to be saved but holds none, as a login saved through a keyring
// leaves it. The failing lookup must not make the load fail or change the record.
TEST_F(NoKeyringService, AStoredRecordWithAnEmptyPasswordAndNoServiceLoadsAsItIs) {
  Credentials in_file = saved;
  in_file.password.clear();
  ASSERT_TRUE(store_credentials_file(file(), in_file));
  EXPECT_EQ(LoginStore(file(), keyring_).load(), in_file);
}

TEST_F(NoKeyringService, LogInKeepsTheSavedPasswordInTheFileAndSaysSoOnlyInTheLog) {
  kel_testing::Scenario scenario;
  scenario.users.push_back({.id = 1, .name = "ann", .password = "pw-\u00e9 1", .right = 4});
  auto server = kel_testing::TestServer::start(scenario);
  ASSERT_TRUE(server) << server.error().message;
  // The command finds its credentials file where the desktop keeps configuration.
  const char* const previous = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because the setenv below may invalidate the pointer that getenv returned.
  const std::optional<std::string> config_home =
      previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
  // With this folder as the configuration home, the path log_in works out for itself is the one
  // file() names.
  ASSERT_EQ(setenv("XDG_CONFIG_HOME", directory_->path().c_str(), 1), 0);

  kel_helper::tracing::ScopedCapture log;
  AppState state;
  // The command table turns this answer into null for the page: nothing to show.
  const CommandAnswer<void> answer = log_in(server->host(), server->port(), "ann", "pw-\u00e9 1",
                                            server->ca_pem_path().string(), state, true);
  // The environment is restored before the answer is asserted, since a failing ASSERT leaves the
  // test at once. A variable that was unset is unset again, not left empty.
  if (config_home) {
    setenv("XDG_CONFIG_HOME", config_home->c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(load_credentials_file(file()),
            (Credentials{server->host(), server->port(), "ann", "pw-\u00e9 1",
                         server->ca_pem_path().string(), true}));

  std::vector<std::string> told;
  for (const auto& event : log.events()) {
    // Events of every level are searched, and for the password's plain ASCII start, so a different
    // rendering of the accented letter could not hide it.
    EXPECT_EQ(event.message.find("pw-"), std::string::npos) << event.message;
    if (event.level >= kel_helper::tracing::Level::warn &&
        event.message.find("credentials file") != std::string::npos) {
      told.push_back(event.message);
    }
  }
  // Exactly one warning: none would leave the fallback to the file unsaid, and two would repeat it
  // for a single login.
  EXPECT_EQ(told.size(), 1u);
}

}  // namespace
}  // namespace quenby
