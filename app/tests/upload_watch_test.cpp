// The upload as pages see it: a page loaded anew while an upload runs learns that it runs and is
// answered when it ends; an upload's end is given to every page that asks for it until a page
// says it has shown it, also when the page it was first given to died as it arrived.
#include "quenby/upload_watch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kel_helper/task_pool.hpp"
#include "quenby/command_table.hpp"
#include "support/no_dialogs.hpp"

namespace quenby {
namespace {

using nlohmann::json;

// The answer of one call as the page gets it; empty while it is outstanding.
struct PageCall {
  std::shared_ptr<std::optional<CommandOutcome>> outcome =
      std::make_shared<std::optional<CommandOutcome>>();
  [[nodiscard]] bool answered() const { return outcome->has_value(); }
  [[nodiscard]] json value() const {
    if (!answered()) return json("no answer");
    const CommandOutcome& got = **outcome;
    return got ? *got : json("rejected: " + got.error());
  }
};

class UploadWatchPages : public ::testing::Test {
 protected:
  PageCall call(const char* name) {
    PageCall call;
    invoke_command(context_, CommandCall{name, json::object(),
                                         Responder([outcome = call.outcome](CommandOutcome got) {
                                           *outcome = std::move(got);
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
  std::optional<PageCall> end;
  {
    auto run = watch().start();
    context_.pages->advance();  // the view restarts
    EXPECT_EQ(state(), upload_running_state);
    end = call("wait_for_upload_end");
    EXPECT_FALSE(end->answered());
    run.answered(std::string("[2,4,[\"p3: refused\",\"p4: refused\"]]"));
    EXPECT_FALSE(end->answered()) << "answered before the upload has ended";
  }
  EXPECT_EQ(end->value(), ended_with(std::string("[2,4,[\"p3: refused\",\"p4: refused\"]]")));
  // The page that followed the upload has shown its end; neither it nor a later page shows it
  // again.
  EXPECT_EQ(call("upload_end_shown").value(), json(nullptr));
  EXPECT_EQ(state(), no_upload_state);
  context_.pages->advance();
  EXPECT_EQ(state(), no_upload_state);
  // Nothing runs: the wait is answered at once, with nothing to show.
  EXPECT_EQ(call("wait_for_upload_end").value(), no_upload_state);
}

TEST_F(UploadWatchPages, AnEndIsGivenToEveryPageThatAsksUntilAPageSaysItShowedIt) {
  const UploadAnswer summary = std::string("[3,3,[]]");
  const UploadAnswer stopped =
      std::unexpected(std::string("The upload was stopped: 1 of 3 profiles were stored."));
  struct Case {
    std::string label;
    UploadAnswer answer;
    // How often the page is replaced while the upload runs; the first `followers` new pages
    // follow it.
    int restarts_during;
    int followers;
    // Whether the page shown at the end shows it: otherwise it dies as the end arrives, and the
    // window learns of that only afterwards.
    bool shown;
  };
  const std::vector<Case> cases = {
      {"the page that started it shows it", summary, 0, 0, true},
      {"the page that started it died as the end arrived", summary, 0, 0, false},
      {"an error, its page dead as it arrived", stopped, 0, 0, false},
      {"its page was replaced and nobody follows", summary, 1, 0, false},
      {"the page that follows it shows it", summary, 1, 1, true},
      {"the page that follows it died as the end arrived", stopped, 1, 1, false},
      {"the page that followed it was replaced too", stopped, 2, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<PageCall> follows;
    {
      auto run = watch().start();
      for (int restart = 0; restart < c.restarts_during; ++restart) {
        context_.pages->advance();
        if (restart < c.followers) follows.push_back(call("wait_for_upload_end"));
      }
      run.answered(c.answer);
    }
    for (const auto& follow : follows) EXPECT_EQ(follow.value(), ended_with(c.answer));
    if (!c.shown) {
      // The window loads the page anew; that page is given the end, and shows it.
      context_.pages->advance();
      EXPECT_EQ(state(), ended_with(c.answer));
      EXPECT_EQ(state(), ended_with(c.answer)) << "asked again before it was shown";
    }
    (void)call("upload_end_shown");
    EXPECT_EQ(state(), no_upload_state) << "shown twice";
    context_.pages->advance();
    EXPECT_EQ(state(), no_upload_state);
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
