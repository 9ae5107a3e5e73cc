// The login store where no Secret Service runs: the file is the fallback.
#include <gtest/gtest.h>

#include "../support/private_keyring.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "quenby/credentials_file.hpp"
#include "quenby/stored_login.hpp"

namespace quenby {
namespace {

namespace fs = std::filesystem;

const Credentials saved{"kel.example.org", 50051, "ann", "s3cr\u00e9t \"x\"", "/ca.crt", true};

// Set before any test reaches a bus, for the whole program.
class NoService : public ::testing::Environment {
 public:
  void SetUp() override { none_.emplace(); }
  void TearDown() override { none_.reset(); }

 private:
  std::optional<testing::NoKeyring> none_;
};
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
  EXPECT_FALSE(keyring_.find(LoginKey{"kel", 1, "ann"}));
  LoginStore store(file(), keyring_);
  EXPECT_EQ(store.save(saved), SavedPassword::in_file);
  EXPECT_EQ(load_credentials_file(file()), saved);
  EXPECT_EQ(store.load(), saved);
}

TEST_F(NoKeyringService, AStoredRecordWithAnEmptyPasswordAndNoServiceLoadsAsItIs) {
  Credentials in_file = saved;
  in_file.password.clear();
  ASSERT_TRUE(store_credentials_file(file(), in_file));
  EXPECT_EQ(LoginStore(file(), keyring_).load(), in_file);
}

}  // namespace
}  // namespace quenby
