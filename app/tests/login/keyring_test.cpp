// The login store against a real Secret Service: GNOME Keyring on a private bus.
#include <gtest/gtest.h>

#include "../support/private_keyring.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "quenby/credentials_file.hpp"
#include "quenby/stored_login.hpp"

namespace quenby {
namespace {

namespace fs = std::filesystem;

const Credentials saved{"kel.example.org", 50051, "ann", "s3cr\u00e9t \"x\"", "/ca.crt", true};

class Keyring : public ::testing::Test {
 protected:
  void SetUp() override {
    auto service = testing::PrivateKeyring::for_this_process();
    ASSERT_TRUE(service) << service.error();
    auto made = kel_testing::TemporaryDirectory::create("quenby-keyring-login-");
    ASSERT_TRUE(made) << made.error();
    directory_.emplace(std::move(*made));
  }
  fs::path file() const { return directory_->path() / "kel_mass_importer" / "credentials.toml"; }

  std::optional<std::string> found(const LoginKey& key) {
    auto password = keyring_.find(key);
    return password ? *password
                    : std::optional<std::string>("keyring error: " + password.error().text);
  }

  std::optional<kel_testing::TemporaryDirectory> directory_;
  SecretServiceKeyring keyring_;
};

TEST_F(Keyring, SecretServiceKeepsOnePasswordPerLoginAndForgetsItOnRequest) {
  const LoginKey ann{"kel", 1, "ann"};
  const LoginKey bob{"kel", 1, "bob"};
  ASSERT_TRUE(keyring_.save(ann, "pw-ann"));
  EXPECT_EQ(found(ann), std::optional<std::string>("pw-ann"));
  ASSERT_TRUE(keyring_.save(bob, "pw-bob"));
  EXPECT_EQ(found(ann), std::optional<std::string>());
  EXPECT_EQ(found(LoginKey{"kel", 2, "bob"}), std::optional<std::string>());
  EXPECT_EQ(found(bob), std::optional<std::string>("pw-bob"));
  ASSERT_TRUE(keyring_.forget_all());
  EXPECT_EQ(found(bob), std::optional<std::string>());
}

TEST_F(Keyring, SavedPasswordGoesToTheKeyringAndTheFileKeepsAnEmptyOne) {
  LoginStore store(file(), keyring_);
  EXPECT_EQ(store.save(saved), SavedPassword::in_keyring);
  Credentials in_file = saved;
  in_file.password.clear();
  EXPECT_EQ(load_credentials_file(file()), in_file);
  EXPECT_EQ(store.load(), saved);

  Credentials unsaved = saved;
  unsaved.store_password = false;
  EXPECT_EQ(store.save(unsaved), SavedPassword::not_saved);
  EXPECT_EQ(found(LoginKey{saved.host, saved.port, saved.user}), std::optional<std::string>());
  unsaved.password.clear();
  EXPECT_EQ(store.load(), unsaved);
}

}  // namespace
}  // namespace quenby
