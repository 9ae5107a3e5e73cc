// The upload as pages see it: a page loaded anew while an upload runs learns that it runs and is
// answered when it ends; an upload's end is given to every page that asks for it until the user
// starts something new, whatever the pages it was given to did with it.
#include "quenby/upload_watch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kel_helper/task_pool.hpp"
#include "quenby/command_table.hpp"
#include "support/no_dialogs.hpp"

namespace quenby {
namespace {

using nlohmann::json;

// The answer of one call as the page gets it, on whichever thread it comes; empty while it is
// outstanding.
struct PageCall {
  struct Answer {
    mutable std::mutex mutex;
    std::condition_variable arrived;
    std::optional<CommandOutcome> outcome;
  };
  std::shared_ptr<Answer> answer = std::make_shared<Answer>();

  [[nodiscard]] bool answered() const {
    std::lock_guard lock(answer->mutex);
    return answer->outcome.has_value();
  }
  [[nodiscard]] json value() const {
    std::lock_guard lock(answer->mutex);
    return value_locked();
  }
  // The answer of a call that runs on the task pool, once it has come.
  [[nodiscard]] json awaited() const {
    std::unique_lock lock(answer->mutex);
    // Only a safety net: each such call is rejected as soon as it reads its arguments.
    answer->arrived.wait_for(lock, std::chrono::seconds(60),
                             [this] { return answer->outcome.has_value(); });
    return value_locked();
  }

 private:
  [[nodiscard]] json value_locked() const {
    if (!answer->outcome) return json("no answer");
    const CommandOutcome& got = *answer->outcome;
    return got ? *got : json("rejected: " + got.error());
  }
};

class UploadWatchPages : public ::testing::Test {
 protected:
  PageCall call(const char* name) {
    PageCall call;
    invoke_command(context_, CommandCall{name, json::object(),
                                         Responder([answer = call.answer](CommandOutcome got) {
                                           std::lock_guard lock(answer->mutex);
                                           answer->outcome = std::move(got);
                                           answer->arrived.notify_all();
                                         }),
                                         context_.pages->current()});
    return call;
  }
  json state() { return call("get_upload_state").value(); }
  UploadWatch& watch() { return *context_.upload; }

  StateRegistry states_;
  kel_helper::TaskPool tasks_{1};
  testing::NoDialogs dialogs_;
  CommandContext context_{states_, tasks_, dialogs_};
};

const json upload_running_state = {{"running", true}};
const json no_upload_state = {{"running", false}};
json ended_with(const UploadAnswer& answer) {
  return {{"running", false},
          {"answer", answer ? json{{"ok", *answer}} : json{{"err", answer.error()}}}};
}

TEST_F(UploadWatchPages, APageLoadedDuringAnUploadLearnsItRunsAndIsAnsweredAtItsEnd) {
  EXPECT_EQ(state(), no_upload_state);
  const UploadAnswer summary = std::string("[2,4,[\"p3: refused\",\"p4: refused\"]]");
  std::optional<PageCall> end;
  {
    auto run = watch().start();
    context_.pages->advance();  // the view restarts
    EXPECT_EQ(state(), upload_running_state);
    end = call("wait_for_upload_end");
    EXPECT_FALSE(end->answered());
    run.answered(summary);
    // A scan the user starts while the upload ends does not take the end from the page.
    (void)call("apply_mask").awaited();
    EXPECT_FALSE(end->answered()) << "answered before the upload has ended";
  }
  EXPECT_EQ(end->value(), ended_with(summary));
  // The page that followed the upload has its end, and may die before anything of it is painted:
  // the end stays for every page loaded anew, and for a wait, answered at once.
  EXPECT_EQ(state(), ended_with(summary));
  context_.pages->advance();
  EXPECT_EQ(state(), ended_with(summary));
  EXPECT_EQ(call("wait_for_upload_end").value(), ended_with(summary));
}

TEST_F(UploadWatchPages, AnEndIsGivenToEveryPageLoadedUntilTheUserStartsSomethingNew) {
  const UploadAnswer summary = std::string("[3,3,[]]");
  const UploadAnswer stopped =
      std::unexpected(std::string("The upload was stopped: 1 of 3 profiles were stored."));
  struct Case {
    const char* command;
    UploadAnswer answer;
    // Whether the user starts something new with the call, after which no page is given the end.
    bool forgets;
  };
  // What the page asks for after it has shown an end, and what the user starts; each call is
  // rejected here for want of arguments or states, which takes nothing away from what it starts.
  const std::vector<Case> cases = {
      {"get_upload_state", summary, false},
      {"wait_for_upload_end", stopped, false},
      {"get_fc_description", summary, false},
      {"update_main_view", stopped, false},
      {"log_in", summary, true},
      {"open_folder_dialog", stopped, true},
      {"apply_mask", summary, true},
      {"upload_profiles", stopped, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    {
      auto run = watch().start();
      run.answered(c.answer);
    }
    for (int page = 0; page < 2; ++page) {
      context_.pages->advance();
      EXPECT_EQ(state(), ended_with(c.answer));
    }
    (void)call(c.command).awaited();
    EXPECT_EQ(state(), c.forgets ? no_upload_state : ended_with(c.answer));
    context_.pages->advance();
    EXPECT_EQ(state(), c.forgets ? no_upload_state : ended_with(c.answer));
  }
}

TEST_F(UploadWatchPages, AnUploadCutShortStillEndsTheWaitWithAText) {
  std::optional<PageCall> end;
  {
    auto run = watch().start();
    context_.pages->advance();
    end = call("wait_for_upload_end");
  }
  EXPECT_EQ(end->value(),
            ended_with(std::unexpected(std::string("The upload ended without an answer"))));
}

}  // namespace
}  // namespace quenby
