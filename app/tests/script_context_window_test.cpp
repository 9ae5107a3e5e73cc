// The script contexts in which WebKit gives the page's command calls, in the real window: a call
// that waits keeps none of them, and a set-up that the server answers only after the client's
// deadline, long after WebKit has ended the context the call came in, is answered and shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "kel_helper/tracing.hpp"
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
class ScriptContextWindow : public testing::OwnServerWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(make_work_folder("quenby-script-context-window-"));
  }

  void TearDown() override {
    page_.reset();
    shell_.reset();
  }
};

// WebKit lets go of the script contexts it gives calls in by itself, and an answer made as a script
// value in a context it has let go of ended the application: the native side keeps no context
// while a call waits, and answers without one.
TEST_F(ScriptContextWindow, ACallThatWaitsKeepsNoScriptContext) {
  testing::ScriptContextWatch contexts;
  ASSERT_NO_FATAL_FAILURE(testing::open_window(dialogs_, shell_, page_));
  dialogs_.hold_next_folder(std::nullopt);
  page_->evaluate(
      "document.dispatchEvent(new CustomEvent('quenby:invoke', { detail: JSON.stringify("
      "{ id: 1e6, command: 'open_folder_dialog', args: {} }) })); true");
  ASSERT_TRUE(testing::pump_until([&] { return dialogs_.chooser_held(); }));
  EXPECT_TRUE(testing::pump_until([&] { return contexts.ended("open_folder_dialog"); }));
  dialogs_.release_chooser();
  ASSERT_TRUE(page_->wait_until_idle());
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

// Takes over a minute, so it runs by hand, many times over on a loaded machine and repeated in one
// process, so that each run also sees WebKit end the contexts of the run before, e.g.
//   xvfb-run -a build/ci/app/quenby_main_view_gui_tests --gtest_also_run_disabled_tests
//     --gtest_filter='MainViewSlowSetUp.*' --gtest_repeat=5
TEST_F(MainViewSlowSetUp, DISABLED_ASetUpAnsweredAfterTheDeadlineFailsAndTheViewLoadsOnReload) {
  const kel_helper::tracing::ScopedCapture trace;
  const auto set_up_answered = [&] {
    return std::ranges::any_of(trace.events(), [](const kel_helper::tracing::Event& event) {
      return event.message.starts_with("command setup_main_view settled");
    });
  };
  testing::ScriptContextWatch contexts;
  ASSERT_NO_FATAL_FAILURE(testing::open_window(dialogs_, shell_, page_));
  ASSERT_NO_FATAL_FAILURE(testing::choose_certificate(*page_, dialogs_, server_->ca_pem_path()));
  testing::type_login(*page_, {.port = server_->port(), .ca_pem = server_->ca_pem_path()});
  ASSERT_TRUE(page_->click_button("Connect"));

  // Nothing asks the page anything while the set-up waits, as when the user waits for it: WebKit
  // lets go of the script context the call came in, and makes a new one for the calls after.
  ASSERT_TRUE(testing::pump_until(set_up_answered));
  ASSERT_TRUE(testing::pump_until([&] { return contexts.ended(); }));
  EXPECT_EQ(contexts.ended_elsewhere(), 0u);
  EXPECT_TRUE(
      page_->wait_for("document.querySelector('.set_up_failure')?.textContent.includes("
                      "'Loading the feature classes failed: status: DeadlineExceeded')"))
      << page_->status();
  ASSERT_TRUE(page_->click_button("Reload"));
  EXPECT_TRUE(
      page_->wait_for("document.querySelector('div.section > select')?.options[0]?.textContent "
                      "=== 'Geological profiles'"))
      << page_->status();
}

}  // namespace
}  // namespace quenby
