// "Save Password" where a keyring service runs but has no keyring yet: GNOME Keyring on a private
// bus, without a login keyring, asks through its prompter for a new keyring's password, and the
// user cancels. The real window, the page and the Kel test server over TLS; the prompter is the
// test's own, so no window of the keyring shows. Needs a display (the test run provides one).
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "kel_testing/child_server.hpp"
#include "quenby/credentials_file.hpp"
#include "quenby/password_keyring.hpp"
#include "quenby/stored_login.hpp"
#include "support/keyring_prompter.hpp"
#include "support/main_view_window.hpp"
#include "support/private_keyring.hpp"

namespace quenby {
namespace {

namespace fs = std::filesystem;

class KeyringPromptWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(testing::use_private_configuration("quenby-keyring-prompt-", config_));
    // One keyring for the whole program: GLib keeps one session bus connection per process.
    auto keyring = testing::PrivateKeyring::start(testing::PrivateKeyring::Collections::none);
    ASSERT_TRUE(keyring) << keyring.error();
    keyring_ = new testing::PrivateKeyring(std::move(*keyring));
    auto prompter = testing::KeyringPrompter::start(keyring_->bus_address());
    ASSERT_TRUE(prompter) << prompter.error();
    prompter_ = prompter->release();
    ASSERT_NO_FATAL_FAILURE(testing::start_gtk_and_server(QUENBY_DEMO_SCENARIO, server_));
  }

  static void TearDownTestSuite() {
    delete server_;
    delete prompter_;
    delete keyring_;
    delete config_;
  }

  static fs::path config_folder() { return config_->path() / "kel_mass_importer"; }

  testing::ServerLogin login() const {
    return {.host = "localhost",
            .port = server_->port(),
            .ca_pem = server_->ca_pem_path(),
            .user = "demo",
            .password = "demo"};
  }

  bool status_is(std::string_view text) {
    return page_->wait_for("document.querySelector('div.error > div').textContent === " +
                           testing::js_string("Status: " + std::string(text)));
  }

  static inline kel_testing::TemporaryDirectory* config_ = nullptr;
  static inline testing::PrivateKeyring* keyring_ = nullptr;
  static inline testing::KeyringPrompter* prompter_ = nullptr;
  static inline kel_testing::ChildServer* server_ = nullptr;
  testing::ScriptedDialogs dialogs_;
  std::unique_ptr<Shell> shell_;
  std::optional<testing::PageDriver> page_;
};

TEST_F(KeyringPromptWindow, ACancelledPromptSavesThePasswordNowhereAndTheWindowSaysSo) {
  ASSERT_NO_FATAL_FAILURE(testing::open_window(dialogs_, shell_, page_));
  ASSERT_NO_FATAL_FAILURE(testing::choose_certificate(*page_, dialogs_, server_->ca_pem_path()));
  testing::type_login(*page_, login());
  testing::set_save_password(*page_, true);
  const auto stored_before = load_credentials_file(config_folder() / "credentials.toml");
  const std::size_t prompts_before = prompter_->prompts_shown();
  ASSERT_TRUE(page_->click_button("Connect"));

  // The keyring asks for a new keyring's password; meanwhile the window says what it waits on.
  ASSERT_TRUE(testing::pump_until([] { return prompter_->prompt_open(); }));
  const std::string waiting = page_->status();
  EXPECT_NE(waiting.find("waiting"), std::string::npos) << waiting;
  EXPECT_NE(waiting.find("keyring"), std::string::npos) << waiting;
  EXPECT_TRUE(page_->save_screenshot("test-artifacts/keyring_prompt_open.png"));

  prompter_->cancel();
  ASSERT_TRUE(status_is(kKeyringRefusedText)) << page_->status();
  EXPECT_EQ(prompter_->prompts_shown(), prompts_before + 1);
  // Still the login view, the stored login as it was, and the password nowhere: not in the
  // file, not in a temporary copy beside it, not in the keyring.
  EXPECT_TRUE(page_->wait_for(
      "[...document.querySelectorAll('button')].some((b) => b.textContent === 'Connect')"));
  EXPECT_EQ(std::distance(fs::directory_iterator(config_folder()), fs::directory_iterator()), 1);
  EXPECT_EQ(load_credentials_file(config_folder() / "credentials.toml"), stored_before);
  SecretServiceKeyring keyring;
  EXPECT_EQ(keyring.find(LoginKey{"localhost", server_->port(), "demo"}).value_or("lookup failed"),
            std::nullopt);

  // Without "Save Password" the same login goes through, and no prompt opens for it.
  testing::set_save_password(*page_, false);
  ASSERT_TRUE(page_->click_button("Connect"));
  ASSERT_TRUE(page_->wait_for(
      "![...document.querySelectorAll('button')].some((b) => b.textContent === 'Connect')"))
      << page_->status();
  EXPECT_EQ(prompter_->prompts_shown(), prompts_before + 1);
  const auto stored = load_credentials_file(config_folder() / "credentials.toml");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->password, "");
  EXPECT_FALSE(stored->store_password);
}

// The password was saved in the keyring, and the application starts again with a new keyring
// daemon whose keyring is locked. Filling the login form asks the keyring to unlock through its
// own prompt; with the prompt cancelled, the form is filled but for the password, and the status
// line says that the keyring stayed locked and the password must be typed. Answered with the
// keyring's password, the prompt gives the form the saved password too, and the login goes
// through.
TEST_F(KeyringPromptWindow, ASavedPasswordInALockedKeyringAsksToUnlockOrSaysToTypeIt) {
  using Collections = testing::PrivateKeyring::Collections;
  // The suite's other test finds no keyring again.
  const std::unique_ptr<testing::PrivateKeyring, void (*)(testing::PrivateKeyring*)> renewed(
      keyring_, [](testing::PrivateKeyring* keyring) {
        prompter_->cancel_prompts_at_once(false);
        prompter_->answer_prompts_at_once(std::nullopt);
        EXPECT_TRUE(keyring->restart(Collections::none));
      });
  ASSERT_TRUE(keyring_->restart(Collections::unlocked_login));
  const Credentials saved{
      login().host, login().port, login().user, login().password, server_->ca_pem_path().string(),
      true};
  SecretServiceKeyring keyring;
  LoginStore store(config_folder() / "credentials.toml", keyring);
  ASSERT_EQ(store.save(saved), SavedPassword::in_keyring);
  ASSERT_TRUE(keyring_->restart(Collections::none, testing::PrivateKeyring::Keyrings::kept));

  const std::size_t prompts_before = prompter_->prompts_shown();
  prompter_->cancel_prompts_at_once(true);
  ASSERT_NO_FATAL_FAILURE(testing::open_window(dialogs_, shell_, page_));
  // Asked for each fill of the form (the window's page loads twice on its way to the test).
  EXPECT_GT(prompter_->prompts_shown(), prompts_before);
  EXPECT_TRUE(status_is(kKeyringLockedText)) << page_->status();
  const auto form = [this] {
    return nlohmann::json::parse(
        page_->evaluate("[...document.querySelectorAll('div.section input')].map((i) =>"
                        " i.type === 'checkbox' ? i.checked : i.value)"));
  };
  EXPECT_EQ(form(), (nlohmann::json{saved.host, std::to_string(saved.port), saved.user, "",
                                    saved.cert_path, true}));

  // One start of the page fills the form once: it asks the keyring once, and the cancelled
  // window gives the text at once, without opening again.
  const std::size_t prompts_before_reload = prompter_->prompts_shown();
  webkit_web_view_reload(shell_->web_view());
  ASSERT_TRUE(
      testing::pump_until([&] { return prompter_->prompts_shown() > prompts_before_reload; }));
  EXPECT_TRUE(status_is(kKeyringLockedText)) << page_->status();
  ASSERT_TRUE(page_->wait_until_idle());
  EXPECT_EQ(prompter_->prompts_shown(), prompts_before_reload + 1);

  // The user answers the keyring's window with its password as the page fills the form again.
  const std::size_t prompts_cancelled = prompter_->prompts_shown();
  prompter_->cancel_prompts_at_once(false);
  prompter_->answer_prompts_at_once(std::string(testing::kLoginKeyringPassword));
  webkit_web_view_reload(shell_->web_view());
  ASSERT_TRUE(page_->wait_for("document.querySelector('input[type=password]')?.value === " +
                              testing::js_string(saved.password)))
      << form().dump() << " " << page_->status();
  EXPECT_EQ(prompter_->prompts_shown(), prompts_cancelled + 1);
  EXPECT_EQ(form(), (nlohmann::json{saved.host, std::to_string(saved.port), saved.user,
                                    saved.password, saved.cert_path, true}));
  EXPECT_EQ(page_->status(), "Status: Idle");
  ASSERT_TRUE(page_->click_button("Connect"));
  EXPECT_TRUE(page_->wait_for(
      "![...document.querySelectorAll('button')].some((b) => b.textContent === 'Connect')"))
      << page_->status();
}

}  // namespace
}  // namespace quenby
