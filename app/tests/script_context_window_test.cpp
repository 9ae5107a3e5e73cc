// The script contexts in which WebKit gives the page's command calls end on the main thread, in the
// real window: calls answered on workers, and a set-up that the server answers only after the
// client's deadline. WebKit drops its own reference to such a context once it has been idle for a
// while; a call that waits on the server then holds the last one, and with it the whole script
// machine behind the context.
#include <gtest/gtest.h>

#include <optional>

#include "kel_testing/scenario.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "kel_testing/test_server.hpp"
#include "support/main_view_window.hpp"
#include "support/private_keyring.hpp"
#include "support/script_contexts.hpp"

namespace quenby {
namespace {

using namespace std::chrono_literals;

// A window test suite whose tests each open the window and start what they need themselves.
class ScriptContextWindow : public testing::MainViewWindowTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(testing::start_gtk_without_keyring(no_keyring_));
  }

  static void TearDownTestSuite() { delete no_keyring_; }

  void SetUp() override {
    auto work = kel_testing::TemporaryDirectory::create("quenby-script-context-window-");
    ASSERT_TRUE(work) << work.error();
    work_.emplace(std::move(*work));
    g_setenv("XDG_CONFIG_HOME", (work_->path() / "config").c_str(), TRUE);
  }

  void TearDown() override {
    page_.reset();
    shell_.reset();
  }

  static inline testing::NoKeyring* no_keyring_ = nullptr;
  std::optional<kel_testing::TemporaryDirectory> work_;
};

// Calls of the page made all at once: workers of the task pool answer them, and the main thread
// alone sends the answers and lets go of what WebKit gave each call.
TEST_F(ScriptContextWindow, CallsAnsweredOnWorkersEndTheirContextsOnTheMainThread) {
  testing::ScriptContextWatch contexts;
  ASSERT_NO_FATAL_FAILURE(testing::open_window(dialogs_, shell_, page_));
  constexpr std::size_t rounds = 10;
  constexpr std::size_t calls = 30;
  const auto arrived = [&] {
    return contexts.calls("is_logged_in") + contexts.calls("get_stored_credentials");
  };
  const std::size_t before = arrived();
  for (std::size_t round = 1; round <= rounds; ++round) {
    SCOPED_TRACE(round);
    page_->evaluate("(() => { for (let i = 0; i < " + std::to_string(calls) +
                    "; ++i) document.dispatchEvent(new CustomEvent('quenby:invoke', { detail: "
                    "JSON.stringify({ id: 1e6 + i, command: i % 2 ? 'is_logged_in' : "
                    "'get_stored_credentials', args: {} }) })); return true; })()");
    // A context ends once the calls it carried were answered.
    ASSERT_TRUE(testing::pump_until(
        [&] { return arrived() == before + round * calls && contexts.ended(); }));
  }
  EXPECT_EQ(contexts.ended_elsewhere(), 0u);
}

class MainViewSlowSetUp : public ScriptContextWindow {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ScriptContextWindow::SetUp());
    auto scenario = kel_testing::load_scenario(QUENBY_DEMO_SCENARIO);
    ASSERT_TRUE(scenario) << scenario.error().message;
    // Answered half a minute after the client's deadline of a minute.
    kel_testing::Fault late_class_list;
    late_class_list.method = kel_testing::Method::get_feature_class_descriptions;
    late_class_list.times = 1;
    late_class_list.delay = 90s;
    scenario->faults.push_back(late_class_list);
    auto server = kel_testing::TestServer::start(*scenario);
    ASSERT_TRUE(server) << server.error().message;
    server_.emplace(std::move(*server));
  }

  void TearDown() override {
    ScriptContextWindow::TearDown();
    server_.reset();
  }

  std::optional<kel_testing::TestServer> server_;
};

// Takes over a minute, so it runs by hand, many times over on a loaded machine, e.g.
//   xvfb-run -a build/ci/app/quenby_main_view_gui_tests --gtest_also_run_disabled_tests
//     --gtest_filter='MainViewSlowSetUp.*' --gtest_repeat=5
TEST_F(MainViewSlowSetUp,
       DISABLED_ASetUpAnsweredAfterTheDeadlineFailsAndItsContextEndsOnTheMainThread) {
  testing::ScriptContextWatch contexts;
  ASSERT_NO_FATAL_FAILURE(testing::open_window(dialogs_, shell_, page_));
  ASSERT_NO_FATAL_FAILURE(testing::choose_certificate(*page_, dialogs_, server_->ca_pem_path()));
  testing::type_login(*page_, {.port = server_->port(), .ca_pem = server_->ca_pem_path()});
  ASSERT_TRUE(page_->click_button("Connect"));

  // Nothing asks the page anything while the set-up waits, as when the user waits for it: WebKit
  // lets go of the context it gave the calls in, and the set-up's answer holds the last reference.
  ASSERT_TRUE(testing::pump_until([&] { return contexts.calls("setup_main_view") > 0; }));
  ASSERT_TRUE(testing::pump_until([&] { return contexts.ended("setup_main_view"); }, 5min));
  EXPECT_EQ(contexts.ended_elsewhere(), 0u);
  EXPECT_TRUE(
      page_->wait_for("document.querySelector('.set_up_failure')?.textContent.includes("
                      "'Loading the feature classes failed: status: DeadlineExceeded')"))
      << page_->status();

  // The calls after the failure end their contexts the same way, and the view still loads.
  ASSERT_TRUE(testing::pump_until([&] { return contexts.ended(); }, 5min));
  EXPECT_EQ(contexts.ended_elsewhere(), 0u);
  ASSERT_TRUE(page_->click_button("Reload"));
  EXPECT_TRUE(
      page_->wait_for("document.querySelector('div.section > select')?.options[0]?.textContent "
                      "=== 'Geological profiles'"))
      << page_->status();
}

}  // namespace
}  // namespace quenby
