// The login store against a real Secret Service: GNOME Keyring on a private bus.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../support/keyring_prompter.hpp"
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

// The login's password was saved in the keyring, and the application starts again with a new
// keyring daemon whose keyring is locked: loading the stored login asks the keyring to unlock
// through its own prompt. Answered with the keyring's password, the login comes whole and the
// keyring stays unlocked; with the prompt cancelled it comes without its password and with a
// notice saying why, and the next lookup asks again.
TEST_F(Keyring, APasswordInALockedKeyringIsReadOnceUnlockedAndOtherwiseComesWithANotice) {
  auto service = testing::PrivateKeyring::for_this_process();
  ASSERT_TRUE(service) << service.error();
  // The other tests of this program find a fresh, unlocked login keyring again.
  const std::unique_ptr<testing::PrivateKeyring, void (*)(testing::PrivateKeyring*)> renewed(
      *service, [](testing::PrivateKeyring* keyring) {
        EXPECT_TRUE(keyring->restart(testing::PrivateKeyring::Collections::unlocked_login));
      });
  auto prompter = testing::KeyringPrompter::start((*service)->bus_address());
  ASSERT_TRUE(prompter) << prompter.error();
  Credentials without_password = saved;
  without_password.password.clear();
  struct Case {
    std::string label;
    // What the prompt is answered with; none: Cancel.
    std::optional<std::string> answer;
    Credentials loaded;
    std::optional<std::string> notice;
    // Prompts shown by a second lookup.
    std::size_t prompts_after;
  };
  const std::vector<Case> cases = {
      {"cancelled", std::nullopt, without_password, std::string(kKeyringLockedText), 1},
      {"answered with the keyring's password", std::string(testing::kLoginKeyringPassword), saved,
       std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE((*service)->restart(testing::PrivateKeyring::Collections::unlocked_login));
    LoginStore store(file(), keyring_);
    ASSERT_EQ(store.save(saved), SavedPassword::in_keyring);
    ASSERT_TRUE((*service)->restart(testing::PrivateKeyring::Collections::none,
                                    testing::PrivateKeyring::Keyrings::kept));
    (*prompter)->cancel_prompts_at_once(!c.answer);
    (*prompter)->answer_prompts_at_once(c.answer);
    const std::size_t prompts_before = (*prompter)->prompts_shown();

    const auto loaded = store.load_with_notice();
    EXPECT_EQ((*prompter)->prompts_shown(), prompts_before + 1);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->record, c.loaded);
    EXPECT_EQ(loaded->notice, c.notice);
    const auto found = keyring_.find(LoginKey{saved.host, saved.port, saved.user});
    if (c.answer) {
      EXPECT_EQ(found.value_or(std::nullopt), std::optional<std::string>(saved.password));
    } else {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error().failure, KeyringFailure::locked);
    }
    EXPECT_EQ((*prompter)->prompts_shown(), prompts_before + 1 + c.prompts_after);
  }
}

}  // namespace
}  // namespace quenby
