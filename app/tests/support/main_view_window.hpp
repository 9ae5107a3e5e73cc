// The main view in the real window: opening it as a program start does, the login against a
// Kel test server, and the steps a user takes on the main view (masks, folder, selects).
// Tests derive their fixture from `MainViewWindowTest` and keep the server and folders of
// their suite themselves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kel_testing/child_server.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "quenby/shell/shell.hpp"
#include "support/page_driver.hpp"
#include "support/private_keyring.hpp"

namespace quenby::testing {

struct ServerLogin {
  std::string host = "localhost";
  std::uint16_t port = 0;
  std::filesystem::path ca_pem;
  std::string user = "demo";
  std::string password = "demo";
};

// The start of a window test suite: GTK on the test run's display, then the Kel test server
// with `scenario` as a child process. `server` is the suite's to delete.
void start_gtk_and_server(const std::filesystem::path& scenario, kel_testing::ChildServer*& server);

// The start of a window test suite whose tests each start a server of their own: WebKit without
// compositing (the virtual display has none), no keyring service, GTK on the test run's display.
// `no_keyring` is the suite's to delete.
void start_gtk_without_keyring(NoKeyring*& no_keyring);

// WebKit without compositing (the virtual display has none) and a private folder, named from
// `prefix`, as the desktop's configuration home, where the credentials file goes. `folder` is
// the suite's to delete.
void use_private_configuration(std::string_view prefix, kel_testing::TemporaryDirectory*& folder);

// Opens the window as a program start does and waits until the login view stands.
void open_window(Dialogs& dialogs, std::unique_ptr<Shell>& shell, std::optional<PageDriver>& page);

// The login form as a user fills it: the certificate through the file dialog, then the host,
// port, user and password typed; "Save Password" ticked or not.
void choose_certificate(PageDriver& page, ScriptedDialogs& dialogs,
                        const std::filesystem::path& ca_pem);
void type_login(PageDriver& page, const ServerLogin& login);
void set_save_password(PageDriver& page, bool ticked);

class MainViewWindowTest : public ::testing::Test {
 protected:
  // Opens the window, waits for the login view's fill (the stored login in
  // `config_folder`) and logs in; returns once the set-up filled the class select.
  void open_and_log_in(const std::filesystem::path& config_folder, const ServerLogin& login);

  nlohmann::json value(const std::string& script);
  // The option texts of every select `selector` finds.
  nlohmann::json option_texts(const std::string& selector);
  // Sets the mask field at `index` as the user's typing does.
  void set_mask(int index, const std::string& text);
  // Chooses `folder` in the folder dialog and waits for the scan of its `profiles` profiles.
  void choose_folder(const std::filesystem::path& folder, std::size_t profiles);
  // Sets the location mask, chooses `folder` with its `profiles` profiles, sets the horizon,
  // fault and misc masks and applies them; returns once the four attribute lists stand.
  void apply_masks_of_every_kind(const std::filesystem::path& folder, std::size_t profiles);
  // Chooses line `index` of the select `selector`, as the user's pick does.
  void choose(const std::string& selector, int index);
  // Ticks the checkbox at `index` among the view's checkboxes.
  void tick(int index);

  static constexpr const char* upload_button =
      "[...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Upload '))";

  ScriptedDialogs dialogs_;
  std::unique_ptr<Shell> shell_;
  std::optional<PageDriver> page_;
};

// A window test suite whose tests each start a server of their own, without a keyring service;
// each test has a private folder whose "config" is the desktop's configuration home.
class OwnServerWindowTest : public MainViewWindowTest {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(start_gtk_without_keyring(no_keyring_)); }
  static void TearDownTestSuite() { delete std::exchange(no_keyring_, nullptr); }

  // Makes the test's private folder, named from `prefix`.
  void make_work_folder(std::string_view prefix);
  std::filesystem::path config_folder() const { return work_->path() / "config"; }

  static inline NoKeyring* no_keyring_ = nullptr;
  std::optional<kel_testing::TemporaryDirectory> work_;
};

}  // namespace quenby::testing
