// The login end to end in the real window: the page in WebKitGTK, the Kel test server over
// TLS, the credentials file in a private configuration folder and GNOME Keyring on a private
// bus. Needs a display (the test run provides a virtual one).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "kel_testing/child_server.hpp"
#include "quenby/credentials_file.hpp"
#include "quenby/password_keyring.hpp"
#include "quenby/server_connection.hpp"
#include "support/main_view_window.hpp"
#include "support/native_dialogs.hpp"
#include "support/private_keyring.hpp"

namespace quenby {
namespace {

namespace fs = std::filesystem;
using testing::PageDriver;

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LoginWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(testing::use_private_configuration("quenby-login-window-", config_));
    auto keyring = testing::PrivateKeyring::for_this_process();
    ASSERT_TRUE(keyring) << keyring.error();
    ASSERT_NO_FATAL_FAILURE(testing::start_gtk_and_server(QUENBY_DEMO_SCENARIO, server_));
  }

  static void TearDownTestSuite() {
    delete server_;
    delete config_;
  }

  static fs::path credentials_file() {
    return config_->path() / "kel_mass_importer" / "credentials.toml";
  }

  // Opens the window as a program start does, and waits for the login view's fill.
  void open_window() {
    ASSERT_NO_FATAL_FAILURE(testing::open_window(dialogs_, shell_, page_));
    // The stored login is read (or first written) before the fill arrives.
    ASSERT_TRUE(testing::pump_until([] { return fs::exists(credentials_file()); }));
    page_->evaluate("true");
  }

  std::string field(int index) {
    const auto value = nlohmann::json::parse(page_->evaluate(
        "document.querySelectorAll('div.section input')[" + std::to_string(index) + "].value"));
    return value.get<std::string>();
  }

  void fill_form(const std::string& user, const std::string& password) {
    testing::type_login(*page_, {.host = "localhost",
                                 .port = server_->port(),
                                 .ca_pem = server_->ca_pem_path(),
                                 .user = user,
                                 .password = password});
  }

  void browse_certificate() {
    ASSERT_NO_FATAL_FAILURE(testing::choose_certificate(*page_, dialogs_, server_->ca_pem_path()));
  }

  bool logged_in_view_shown() {
    return page_->wait_for(
        "![...document.querySelectorAll('button')].some((b) => b.textContent === 'Connect')");
  }

  static inline kel_testing::TemporaryDirectory* config_ = nullptr;
  static inline kel_testing::ChildServer* server_ = nullptr;
  testing::ScriptedDialogs dialogs_;
  std::unique_ptr<Shell> shell_;
  std::optional<PageDriver> page_;
};

TEST_F(LoginWindow, FreshStartWrongPasswordThenLoginSwitchesToTheMainView) {
  fs::remove_all(config_->path() / "kel_mass_importer");
  open_window();
  EXPECT_EQ(page_->status(), "Status: Idle");
  // The first start stores the empty login, port 0 included, and the form shows it.
  ASSERT_TRUE(page_->wait_for("document.querySelectorAll('div.section input')[1].value === '0'"));
  EXPECT_EQ(field(0), "");
  EXPECT_EQ(field(2), "");
  EXPECT_TRUE(page_->save_screenshot("test-artifacts/login_view.png"));

  browse_certificate();
  EXPECT_EQ(dialogs_.file_filters_seen().back().at(0).name, "Certificate");

  fill_form("demo", "wrong");
  const auto refused = connect_with_credentials(Credentials{
      "localhost", server_->port(), "demo", "wrong", server_->ca_pem_path().string(), false});
  ASSERT_FALSE(refused);
  ASSERT_TRUE(page_->click_button("Connect"));
  ASSERT_TRUE(page_->wait_for("document.querySelector('div.error > div').textContent === " +
                              testing::js_string("Status: " + refused.error())));
  EXPECT_NE(refused.error().find("Invalid user name or password"), std::string::npos);

  page_->record_status_texts();
  fill_form("demo", "demo");
  ASSERT_TRUE(page_->click_button("Connect"));
  ASSERT_TRUE(logged_in_view_shown());
  const auto texts = page_->recorded_status_texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Status: Logged in"), texts.end());

  // The file holds the login without the password, for its owner only.
  const auto stored = load_credentials_file(credentials_file());
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, (Credentials{"localhost", server_->port(), "demo", "",
                                  server_->ca_pem_path().string(), false}));
  struct stat status {};
  ASSERT_EQ(stat(credentials_file().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(LoginWindow, RestartFillsTheFormWithThePasswordOnlyWhenItWasSaved) {
  fs::remove_all(config_->path() / "kel_mass_importer");
  open_window();
  browse_certificate();
  fill_form("demo", "demo");
  testing::set_save_password(*page_, true);
  ASSERT_TRUE(page_->click_button("Connect"));
  ASSERT_TRUE(logged_in_view_shown());
  // The password went to the keyring, not into the file.
  EXPECT_NE(read_text(credentials_file()).find("password = \"\""), std::string::npos);
  SecretServiceKeyring keyring;
  EXPECT_EQ(keyring.find(LoginKey{"localhost", server_->port(), "demo"}).value_or(std::nullopt),
            std::optional<std::string>("demo"));

  open_window();
  ASSERT_TRUE(
      page_->wait_for("document.querySelectorAll('div.section input')[3].value === 'demo'"));
  EXPECT_EQ(field(0), "localhost");
  EXPECT_EQ(field(1), std::to_string(server_->port()));
  EXPECT_EQ(field(2), "demo");
  EXPECT_EQ(field(4), server_->ca_pem_path().string());
  EXPECT_EQ(page_->evaluate("document.querySelector('input[type=checkbox]').checked"), "true");

  // Logging in again without "Save Password" forgets the saved one.
  testing::set_save_password(*page_, false);
  ASSERT_TRUE(page_->click_button("Connect"));
  ASSERT_TRUE(logged_in_view_shown());
  open_window();
  ASSERT_TRUE(
      page_->wait_for("document.querySelectorAll('div.section input')[2].value === 'demo'"));
  EXPECT_EQ(field(3), "");
  EXPECT_EQ(page_->evaluate("document.querySelector('input[type=checkbox]').checked"), "false");
}

TEST_F(LoginWindow, EnterInThePasswordFieldConnects) {
  fs::remove_all(config_->path() / "kel_mass_importer");
  open_window();
  browse_certificate();
  fill_form("demo", "demo");
  // The key goes where a user's would: to the web view that has the window's focus, and there
  // to the password field.
  gtk_widget_grab_focus(GTK_WIDGET(shell_->web_view()));
  page_->evaluate("document.querySelectorAll('div.section input')[3].focus(); true");
  ASSERT_EQ(page_->evaluate("document.activeElement.type"), "\"password\"");
  testing::press_key(shell_->window(), GDK_KEY_Return);
  ASSERT_TRUE(logged_in_view_shown()) << page_->status();
  EXPECT_EQ(load_credentials_file(credentials_file())->user, "demo");
}

}  // namespace
}  // namespace quenby
