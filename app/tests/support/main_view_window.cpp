// The main-view window fixture.
#include "support/main_view_window.hpp"

#include "quenby/credentials_file.hpp"
#include "quenby/shell/embedded_assets.hpp"

namespace quenby::testing {

namespace fs = std::filesystem;
using nlohmann::json;

// Prepares GTK, a test server and the application's window, then works the page as a user would,
// by running scripts in it and waiting for what they should bring about. Fields are found by their
// position in the page, so a change of layout must be followed here. A failed ASSERT leaves only
// the function it stands in, which is why nested steps are wrapped in ASSERT_NO_FATAL_FAILURE. The
// objects handed out through raw pointer references, such as the server, belong to the caller and
// stay unset when making them fails.
void start_gtk_and_server(const fs::path& scenario, kel_testing::ChildServer*& server) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  auto started = kel_testing::ChildServer::start(scenario);
  ASSERT_TRUE(started) << started.error().message;
  server = new kel_testing::ChildServer(std::move(*started));
}

// The environment variable and the NoKeyring object are in place before GTK is initialised. The
// object is assigned before the display check, so the caller has it to delete even when that check
// fails.
void start_gtk_without_keyring(NoKeyring*& no_keyring) {
  g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", TRUE);
  no_keyring = new NoKeyring();
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
}

void use_private_configuration(std::string_view prefix, kel_testing::TemporaryDirectory*& folder) {
  g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", TRUE);
  auto made = kel_testing::TemporaryDirectory::create(prefix);
  ASSERT_TRUE(made) << made.error();
  folder = new kel_testing::TemporaryDirectory(std::move(*made));
  // Reached only once the folder exists; when making it fails, the variable keeps its earlier
  // value.
  g_setenv("XDG_CONFIG_HOME", folder->path().c_str(), TRUE);
}

void open_window(Dialogs& dialogs, std::unique_ptr<Shell>& shell, std::optional<PageDriver>& page) {
  // The driver works on the shell's web view, so it goes before the shell that owns the view.
  page.reset();
  shell.reset();
  auto created = Shell::create(dialogs, assets::embedded_assets());
  ASSERT_TRUE(created) << created.error().text;
  shell = std::move(*created);
  shell->show();
  page.emplace(shell->web_view());
  // Starts before the first wait, so that the calls the page makes while loading are counted by
  // the idle wait below.
  page->track_calls_from_load();
  ASSERT_TRUE(page->wait_for("document.querySelectorAll('div.section input').length === 6"));
  // The login view fills its fields whenever the stored login arrives; a fill that came after
  // a test's own typing or choice would undo it, so the page's start calls are waited out.
  ASSERT_TRUE(page->wait_until_idle());
}

void choose_certificate(PageDriver& page, ScriptedDialogs& dialogs, const fs::path& ca_pem) {
  // The answer is laid ready before the click, since the click is what opens the file dialog.
  dialogs.answer_file(ca_pem);
  ASSERT_TRUE(page.click_button("Browse ..."));
  // Index 4 counts from 0: the certificate is the fifth of the six inputs open_window waits for.
  ASSERT_TRUE(page.wait_for("document.querySelectorAll('div.section input')[4].value === " +
                            js_string(ca_pem.string())));
}

// Cells count from 1: the first row has host and port in cells 2 and 4, the second has user and
// password. The certificate is left to choose_certificate.
void type_login(PageDriver& page, const ServerLogin& login) {
  page.type("div.section tr:nth-child(1) td:nth-child(2) input", login.host);
  page.type("div.section tr:nth-child(1) td:nth-child(4) input", std::to_string(login.port));
  page.type("div.section tr:nth-child(2) td:nth-child(2) input", login.user);
  page.type("div.section tr:nth-child(2) td:nth-child(4) input", login.password);
}

void set_save_password(PageDriver& page, bool ticked) {
  // Setting checked from a script fires no event, so change is dispatched by hand for the page to
  // notice. Only the first checkbox in the document is meant.
  page.evaluate("(() => { const c = document.querySelector('input[type=checkbox]'); c.checked = " +
                std::string(ticked ? "true" : "false") +
                "; c.dispatchEvent(new Event('change')); return true; })()");
}

void OwnServerWindowTest::make_work_folder(std::string_view prefix) {
  auto work = kel_testing::TemporaryDirectory::create(prefix);
  ASSERT_TRUE(work) << work.error();
  work_.emplace(std::move(*work));
  g_setenv("XDG_CONFIG_HOME", config_folder().c_str(), TRUE);
}

void MainViewWindowTest::open_and_log_in(const fs::path& config_folder, const ServerLogin& login) {
  // A stored login that no server answers to, so that its fill can be seen: the login view
  // fills its fields once, whenever the stored login arrives, and a fill that came after the
  // certificate's choice would empty it again.
  constexpr const char* stored_host = "stored.invalid";
  Credentials stored;
  // Only the host is filled in: it is the mark waited for below, and type_login later overwrites
  // it.
  stored.host = stored_host;
  ASSERT_TRUE(
      store_credentials_file(config_folder / "kel_mass_importer" / "credentials.toml", stored));
  ASSERT_NO_FATAL_FAILURE(open_window(dialogs_, shell_, page_));
  page_->track_calls();
  ASSERT_TRUE(page_->wait_for(
      std::string("document.querySelector('div.section tr:nth-child(1) td:nth-child(2) input')"
                  ".value === ") +
      js_string(stored_host)));
  ASSERT_TRUE(page_->wait_until_idle());

  ASSERT_NO_FATAL_FAILURE(choose_certificate(*page_, dialogs_, login.ca_pem));
  type_login(*page_, login);
  ASSERT_TRUE(page_->click_button("Connect"));
  // The first half of the condition guards the second: until the list exists, querySelector gives
  // null, and reading its options would throw.
  ASSERT_TRUE(
      page_->wait_for("document.querySelector('div.section > select') &&"
                      " document.querySelector('div.section > select').options.length > 0"))
      << page_->status();
  ASSERT_TRUE(page_->wait_until_idle());
}

json MainViewWindowTest::value(const std::string& script) {
  // With exceptions turned off, text that is not JSON gives a discarded value instead of throwing.
  return json::parse(page_->evaluate(script), nullptr, false);
}

json MainViewWindowTest::option_texts(const std::string& selector) {
  // Gives one array for each matching list: two lists with the options a, b and c come back as
  // [["a","b"],["c"]], and no match gives [].
  return value("[...document.querySelectorAll(" + js_string(selector) +
               ")].map((s) => [...s.options].map((o) => o.textContent))");
}

// The index counts from 0 over the inputs with spellcheck off, and the input must already be on
// the page, so wait for it first.
void MainViewWindowTest::set_mask(int index, const std::string& text) {
  page_->evaluate("(() => { const i = document.querySelectorAll(\"input[spellcheck='false']\")[" +
                  std::to_string(index) + "]; i.value = " + js_string(text) +
                  "; i.dispatchEvent(new Event('input')); return true; })()");
}

void MainViewWindowTest::choose_folder(const fs::path& folder, std::size_t profiles) {
  dialogs_.answer_folder(folder);
  ASSERT_TRUE(page_->click_button("Select folder"));
  // The closing parenthesis makes the count exact: with 3 profiles, "Profile names (3)" does not
  // match a page that shows 30.
  ASSERT_TRUE(page_->wait_for("document.body.textContent.includes('Profile names (" +
                              std::to_string(profiles) + ")')"));
  ASSERT_TRUE(page_->wait_until_idle());
}

void MainViewWindowTest::apply_masks_of_every_kind(const fs::path& folder, std::size_t profiles) {
  // Set before the folder is chosen, when the other kinds' inputs are not there yet.
  set_mask(0, "L_");
  ASSERT_NO_FATAL_FAILURE(choose_folder(folder, profiles));
  // The other kinds' masks appear once location files were found.
  ASSERT_TRUE(
      page_->wait_for("document.querySelectorAll(\"input[spellcheck='false']\").length === 8"));
  // The eight inputs come in pairs, one pair for each of the four kinds; only the first of each
  // pair, at 0, 2, 4 and 6, is filled.
  set_mask(2, "H_");
  set_mask(4, "F_");
  set_mask(6, "M_");
  ASSERT_TRUE(page_->click_button("Apply mask"));
  ASSERT_TRUE(page_->wait_until_idle());
  ASSERT_TRUE(page_->wait_for("document.querySelectorAll('select.multi_select').length === 4"))
      << page_->evaluate("document.body.textContent");
}

// Takes the first list that matches, with options counted from 0. Changing selectedIndex fires no
// event, so input is dispatched by hand.
void MainViewWindowTest::choose(const std::string& selector, int index) {
  page_->evaluate("(() => { const s = document.querySelector(" + js_string(selector) +
                  "); s.selectedIndex = " + std::to_string(index) +
                  "; s.dispatchEvent(new Event('input')); return true; })()");
}

// The index counts from 0 over the checkboxes of the whole document. It only ticks: a box already
// ticked stays so, though change is dispatched again.
void MainViewWindowTest::tick(int index) {
  page_->evaluate("(() => { const c = [...document.querySelectorAll('input[type=checkbox]')][" +
                  std::to_string(index) +
                  "]; c.checked = true; c.dispatchEvent(new Event('change')); return true; })()");
}

}  // namespace quenby::testing
