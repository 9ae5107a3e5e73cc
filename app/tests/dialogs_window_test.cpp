// The application's real GTK dialogs over the real window: the certificate chooser of the login
// view, the folder chooser of the main view after a login against the Kel test server, and the
// error box. Needs a display (the test run provides a virtual one).
#include <gtest/gtest.h>

#include "kel_testing/child_server.hpp"
#include "quenby/shell/gtk_dialogs.hpp"
#include "sample_profiles/sample_profiles.hpp"
#include "support/main_view_window.hpp"
#include "support/native_dialogs.hpp"
#include "support/private_keyring.hpp"

namespace quenby {
namespace {

namespace fs = std::filesystem;
using testing::DialogSeen;
using testing::NextDialog;

// Tests here go through the page: one presses a button, a NextDialog prepared beforehand answers
// the GTK dialog that opens, and the test compares what that dialog showed (parent, title, start
// folder, filters). The temporary folder, the server and the NoKeyring object last for the whole
// suite behind static pointers, while the dialogs, the shell and the page driver are built anew
// for each test. The page takes in an answer on its own time, so the tests wait for its content to
// change before they read it.
class DialogsWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The environment has to be set before GTK and the web view start; TRUE replaces a value that
    // the test run brought along.
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", TRUE);
    no_keyring_ = new testing::NoKeyring();
    auto work = kel_testing::TemporaryDirectory::create("quenby-dialogs-window-");
    ASSERT_TRUE(work) << work.error();
    work_ = new kel_testing::TemporaryDirectory(std::move(*work));
    // GLib remembers the configuration folder after its first lookup, so this comes before GTK
    // starts. It needs work_, created just above.
    g_setenv("XDG_CONFIG_HOME", (work_->path() / "config").c_str(), TRUE);
    auto profiles = samples::write_sample_profiles(profiles_folder());
    ASSERT_TRUE(profiles) << profiles.error();
    // An ASSERT inside a helper ends only the helper; this wrapper ends the setup too.
    ASSERT_NO_FATAL_FAILURE(testing::start_gtk_and_server(QUENBY_DEMO_SCENARIO, server_));
    // The chooser offers *.crt files only: the server's authority under that name.
    fs::create_directories(certificate().parent_path());
    // The source path comes from the running server, so the copy can only follow its start.
    fs::copy_file(server_->ca_pem_path(), certificate());
  }

  static void TearDownTestSuite() {
    // Reverse order of creation. If the setup stopped early, the pointers it did not reach are
    // still null, and deleting null does nothing.
    delete server_;
    delete work_;
    delete no_keyring_;
  }

  static fs::path profiles_folder() { return work_->path() / "profiles"; }
  static fs::path certificate() { return work_->path() / "certificates" / "kel-ca.crt"; }

  // Each test starts the program anew, so the choosers have no earlier choice.
  void SetUp() override {
    dialogs_.emplace();
    ASSERT_NO_FATAL_FAILURE(testing::open_window(*dialogs_, shell_, page_));
    // The parent can be set only now, because open_window creates the window and itself needs the
    // dialogs.
    dialogs_->set_parent(shell_->window());
  }

  void TearDown() override {
    // Taken down in reverse order of SetUp, so the shell is gone before the dialogs that were
    // handed to open_window.
    page_.reset();
    shell_.reset();
    dialogs_.reset();
  }

  std::string certificate_field() {
    // Index 4 is the fifth input, after host, port, user and password. The result of evaluate is
    // JSON text, so the string still has its quotes and escapes until it is parsed.
    return nlohmann::json::parse(
               page_->evaluate("document.querySelectorAll('div.section input')[4].value"))
        .get<std::string>();
  }

  // Presses `button` and answers the chooser it opens with `choice`.
  std::optional<DialogSeen> choose(const std::string& button, std::optional<fs::path> choice) {
    // Prepared before the click, so that it is in place when the dialog opens. An empty `choice`
    // cancels the chooser.
    NextDialog chooser(GTK_TYPE_FILE_CHOOSER_DIALOG, std::move(choice));
    if (!page_->click_button(button)) return std::nullopt;
    return chooser.answered();
  }

  void expect_over_the_window(const DialogSeen& seen) {
    EXPECT_EQ(seen.parent, shell_->window());
    EXPECT_EQ(seen.title, "Kel Quenby 1.0.2");
  }

  static inline testing::NoKeyring* no_keyring_ = nullptr;
  static inline kel_testing::TemporaryDirectory* work_ = nullptr;
  static inline kel_testing::ChildServer* server_ = nullptr;
  std::optional<GtkDialogs> dialogs_;
  std::unique_ptr<Shell> shell_;
  std::optional<testing::PageDriver> page_;
};

TEST_F(DialogsWindow, CertificateChooserOpensAtHomeThenWhereTheLastCertificateWas) {
  const auto first = choose("Browse ...", certificate());
  ASSERT_TRUE(first) << "no chooser opened";
  expect_over_the_window(*first);
  EXPECT_EQ(first->folder, fs::path(g_get_home_dir()));
  EXPECT_EQ(first->filters, std::vector<std::string>{"Certificate"});
  ASSERT_TRUE(page_->wait_for("document.querySelectorAll('div.section input')[4].value !== ''"));
  EXPECT_EQ(certificate_field(), certificate().string());

  // Cancelled, the chooser leaves the field as it was.
  const auto second = choose("Browse ...", std::nullopt);
  ASSERT_TRUE(second) << "no chooser opened";
  EXPECT_EQ(second->folder, certificate().parent_path());
  // Nothing should change after a cancel, so there is no condition to wait for; one round trip
  // through the page gives a wrong change the chance to arrive before the field is read.
  page_->evaluate("true");
  EXPECT_EQ(certificate_field(), certificate().string());
}

TEST_F(DialogsWindow, FolderChooserOpensAtHomeThenInTheLastChosenFolder) {
  // The login below runs over TLS with this certificate. It also gives the certificate chooser a
  // last folder, which the folder chooser must not take over.
  ASSERT_TRUE(choose("Browse ...", certificate()));
  page_->type("div.section tr:nth-child(1) td:nth-child(2) input", "localhost");
  page_->type("div.section tr:nth-child(1) td:nth-child(4) input", std::to_string(server_->port()));
  page_->type("div.section tr:nth-child(2) td:nth-child(2) input", "demo");
  page_->type("div.section tr:nth-child(2) td:nth-child(4) input", "demo");
  ASSERT_TRUE(page_->click_button("Connect"));
  // The button belongs to the main view, so its appearance shows that the login went through.
  ASSERT_TRUE(
      page_->wait_for("[...document.querySelectorAll('button')].some("
                      "(b) => b.textContent === 'Select folder')"))
      << page_->status();

  const auto first = choose("Select folder", profiles_folder());
  ASSERT_TRUE(first) << "no chooser opened";
  expect_over_the_window(*first);
  // Still the home folder although a certificate was chosen before: each chooser keeps its own
  // last place.
  EXPECT_EQ(first->folder, fs::path(g_get_home_dir()));
  EXPECT_TRUE(first->filters.empty());
  // The page shows the chosen folder beside the button.
  ASSERT_TRUE(page_->wait_for("document.body.textContent.includes(" +
                              testing::js_string(profiles_folder().string()) + ")"))
      << page_->status();

  const auto second = choose("Select folder", std::nullopt);
  ASSERT_TRUE(second) << "no chooser opened";
  expect_over_the_window(*second);
  // The chosen folder itself, not its parent; the certificate chooser reopens in the parent of the
  // chosen file.
  EXPECT_EQ(second->folder, profiles_folder());
  EXPECT_TRUE(
      page_->wait_for("document.querySelector('div.error > div').textContent === "
                      "'Status: No folder selected!'"))
      << page_->status();
}

TEST_F(DialogsWindow, ErrorBoxBelongsToTheWindow) {
  NextDialog box(GTK_TYPE_MESSAGE_DIALOG);
  // Called directly, without the page. The box is awaited from the line above, so it can be
  // answered as soon as it opens.
  dialogs_->show_error_message("Errors", "p4: failed\n");
  const auto seen = box.answered();
  ASSERT_TRUE(seen) << "no error box opened";
  EXPECT_EQ(seen->parent, shell_->window());
  EXPECT_EQ(seen->title, "Errors");
  EXPECT_EQ(seen->text, "p4: failed\n");
}

}  // namespace
}  // namespace quenby
