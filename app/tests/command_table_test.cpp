// The dispatcher: names, the whole argument table, where commands run, and settling.
#include "quenby/command_table.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <numeric>
#include <thread>
#include <tuple>

#include "kel_helper/task_pool.hpp"
#include "quenby/states.hpp"
#include "support/no_dialogs.hpp"

namespace quenby {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using testing::NoDialogs;

// One call's settlement as the page would see it.
struct Settlement {
  CommandOutcome outcome;
  // The thread that delivered the first settlement, compared with the test's own thread to see
  // where a command ran.
  std::thread::id thread;
  // Settlements counted by the time the call helper returns; any number but 1 is a failure.
  int times;
};

// Runs commands through invoke_command as the page would, with fresh states and a temporary
// configuration folder for each test. The helpers turn the callback style into a plain return
// value: `call` waits for the settlement, and `rejection` reduces it to the error text.
class Dispatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    // Bodies that read the stored login must never touch the real user's configuration.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quenby-dispatch-XXXXXX").string();
    // mkdtemp replaces the trailing X characters in place, so it needs a writable buffer, and the
    // folder's real name is read back from that buffer.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    config_home_ = pattern;
    // Set before the states are created and before a command can run, so that whatever reads the
    // variable from then on finds the temporary folder.
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", config_home_.c_str(), 1), 0);
    ASSERT_TRUE(manage_application_states(states_).has_value());
  }

  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(config_home_);
  }

  std::filesystem::path config_home_;

  // Invokes and waits for the (first) settlement; `settled_before_return` tells whether it
  // came before invoke_command returned.
  Settlement call(std::string name, json args, bool* settled_before_return = nullptr) {
    // The counter and the promise are shared with the responder because it may run on another
    // thread, and a surplus settlement could arrive after this function has returned.
    auto count = std::make_shared<std::atomic<int>>(0);
    auto promise = std::make_shared<std::promise<std::pair<CommandOutcome, std::thread::id>>>();
    auto future = promise->get_future();
    invoke_command(
        context_,
        CommandCall{std::move(name), std::move(args),
                    Responder([count, promise](CommandOutcome outcome) {
                      // Only the first settlement may fill the promise, since a second set_value
                      // would throw; later ones are just counted.
                      if (++*count == 1) {
                        promise->set_value({std::move(outcome), std::this_thread::get_id()});
                      }
                    })});
    // A wait of zero asks whether the result is already there without blocking. It has to come
    // before the long wait below, after which the answer would say nothing about timing.
    if (settled_before_return != nullptr) {
      *settled_before_return = future.wait_for(0s) == std::future_status::ready;
    }
    EXPECT_EQ(future.wait_for(60s), std::future_status::ready);
    auto [outcome, thread] = future.get();
    // With a single worker, this empty task can finish only after the command's task queued before
    // it, so the count read next includes a second settlement made by that task.
    tasks_.spawn([] {}).wait();  // a finished task leaves no later settlement behind
    return Settlement{std::move(outcome), thread, count->load()};
  }

  // If the command unexpectedly succeeds, the failure is recorded and an empty text returned,
  // because reading the error of a successful outcome is not allowed.
  std::string rejection(std::string name, json args) {
    auto settled = call(std::move(name), std::move(args));
    EXPECT_FALSE(settled.outcome.has_value());
    return settled.outcome.has_value() ? std::string() : settled.outcome.error();
  }

  StateRegistry states_;
  // One worker runs tasks one at a time, which the `call` helper needs for its final count.
  kel_helper::TaskPool tasks_{1};
  NoDialogs dialogs_;
  // Declared last because it is built from the three members above, and members are initialised in
  // declaration order.
  CommandContext context_{states_, tasks_, dialogs_};
};

// Names must match exactly: neither a missing underscore nor other letter case finds a command,
// and the rejection repeats the name as it was given.
TEST_F(Dispatcher, UnknownNameIsRejectedWithThatName) {
  for (const char* name : {"login", "Log_In", "IS_LOGGED_IN", ""}) {
    EXPECT_EQ(rejection(name, json::object()), fmt::format("command {} not found", name));
  }
}

// The answer depends on what AppState holds: false while it is fresh, then true once credentials
// are stored in it directly, without a log-in.
TEST_F(Dispatcher, IsLoggedInAnswersABooleanFromAppState) {
  auto fresh = call("is_logged_in", json::object());
  ASSERT_TRUE(fresh.outcome.has_value());
  EXPECT_EQ(*fresh.outcome, json(false));
  **states_.find<AppState>()->lock() = Credentials{"kel", 1, "", "", "", false};
  EXPECT_EQ(call("is_logged_in", json::object()).outcome.value(), json(true));
}

TEST_F(Dispatcher, EveryCallSettlesExactlyOnce) {
  // With no arguments these take different routes to a settlement: an answer, a missing argument,
  // a command run on the calling thread, and an unknown name.
  for (const char* name : {"is_logged_in", "apply_mask", "update_main_view", "nope"}) {
    EXPECT_EQ(call(name, json::object()).times, 1) << name;
  }
}

TEST_F(Dispatcher, ViewUpdateRunsOnTheCallingThreadEverythingElseOnTheTaskPool) {
  bool before_return = false;
  const auto settled = call("update_main_view", json::object(), &before_return);
  // The command runs inside invoke_command itself, so its result is ready before that returns.
  EXPECT_TRUE(before_return);
  EXPECT_EQ(settled.thread, std::this_thread::get_id());
  // Just the thread is checked here, not the outcome. log_in, for one, lacks its required
  // arguments, so even that rejection has to arrive from another thread.
  for (const char* name : {"log_in", "is_logged_in", "get_stored_credentials", "setup_main_view",
                           "get_fc_description", "open_folder_dialog", "apply_mask",
                           "open_file_dialog", "upload_profiles", "show_error_list"}) {
    EXPECT_NE(call(name, json{{"newMask", "{}"}}).thread, std::this_thread::get_id()) << name;
  }
}

TEST_F(Dispatcher, MaskCallsRunOneAfterAnotherInTheOrderTheyArrive) {
  // Several workers are needed for this test to mean anything: the fixture's single worker would
  // keep the order by itself, whereas four could let a later call overtake an earlier one.
  kel_helper::TaskPool pool(4);
  const CommandContext context{states_, pool, dialogs_};
  constexpr int calls = 40;
  std::mutex mutex;
  std::vector<int> answered;
  std::promise<void> all_answered;
  for (int i = 0; i < calls; ++i) {
    // The text is an array of three: eight strings, the first being the location prefix, then two
    // nulls. Call 0 carries `L0_` and call 39 `L39_`, so the stored prefix shows which call wrote
    // last.
    const std::string mask =
        json::array(
            {json::array({fmt::format("L{}_", i), "", "", "", "", "", "", ""}), nullptr, nullptr})
            .dump();
    invoke_command(context, CommandCall{"apply_mask", json{{"newMask", mask}},
                                        Responder([&, i](CommandOutcome outcome) {
                                          // No folder is chosen, so each call ends in this
                                          // rejection. The masks are stored all the same, which
                                          // the last check of this test relies on.
                                          EXPECT_EQ(outcome,
                                                    std::unexpected("No folder selected!"));
                                          // Settlements may come from different workers, so the
                                          // list is changed and its size tested under one lock;
                                          // the 40th entry releases the waiting test.
                                          std::lock_guard lock(mutex);
                                          answered.push_back(i);
                                          if (answered.size() == calls) all_answered.set_value();
                                        })});
  }
  // The promise is set after the last entry is added, so once this wait succeeds the list is
  // complete and can be read without the mutex.
  ASSERT_EQ(all_answered.get_future().wait_for(60s), std::future_status::ready);
  std::vector<int> in_order(calls);
  std::iota(in_order.begin(), in_order.end(), 0);
  EXPECT_EQ(answered, in_order);
  // Each call stores its masks before the next one starts, so the last call's stay.
  EXPECT_EQ(states_.find<UserMaskState>()->lock().value()->location_prefix,
            fmt::format("L{}_", calls - 1));
}

TEST_F(Dispatcher, PoisonedAppStateIsAnErrorTextNotACrash) {
  try {
    // The guard is still alive when the exception is thrown, so it is released during unwinding.
    // That poisons the lock, and the next command to take it must answer with a text.
    auto held = states_.find<AppState>()->lock().value();
    throw std::runtime_error("fault");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(rejection("is_logged_in", json::object()), "Lock poisoned");
}

// A command and the complete text it must reject with; the arguments stand beside it in the
// table's pairs.
struct ArgumentCase {
  const char* command;
  const char* rejection;
};

// A complete record with valid types. Cases change one or two members of it, so a rejection can be
// traced to that change.
const json full_log_in = json::parse(
    R"({"host":"kel","port":8443,"user":"u","password":"p","certPath":"/ca.crt","storePassword":false})");
// Holds just the required arguments. `linkToPirk`, `gatekind` and `fixedExaggerationValue` are
// optional, and the cases that need them add them.
const json full_upload = json::parse(
    R"({"selectedSrsIndex":0,"commitMessage":"m","selectedAttributes":"[]","autoCreateAttributes":true})");

// Takes the record by value, so the shared constants stay as they are. Under merge-patch rules a
// member in the patch replaces the old one or is added, and a null deletes it: `{"port":null}`
// leaves a record without a port.
json with(json record, const char* patch) {
  record.merge_patch(json::parse(patch));
  return record;
}

TEST_F(Dispatcher, ArgumentTableRejectsTheFirstBadArgumentWithItsText) {
  // When several arguments are bad, the command's own order decides which is reported: with both
  // `host` and `port` removed, the text names `host`.
  const std::vector<std::pair<json, ArgumentCase>> cases = {
      {with(full_log_in, R"({"port":null})"),  // merge_patch removes the member
       {"log_in",
        "invalid args `port` for command `log_in`: command log_in missing required key port"}},
      {[] {
         // A patch cannot store a null, so this case sets it directly. For a required argument a
         // null that is present is a type error, not a missing key.
         auto explicit_null = full_log_in;
         explicit_null["port"] = nullptr;
         return explicit_null;
       }(),
       {"log_in", "invalid args `port` for command `log_in`: invalid type: null, expected u16"}},
      {with(full_log_in, R"({"host":null,"port":null})"),
       {"log_in",
        "invalid args `host` for command `log_in`: command log_in missing required key host"}},
      {with(full_log_in, R"({"port":70000})"),
       {"log_in",
        "invalid args `port` for command `log_in`: invalid value: integer `70000`, expected u16"}},
      {with(full_log_in, R"({"port":"8443"})"),
       {"log_in",
        "invalid args `port` for command `log_in`: invalid type: string \"8443\", expected u16"}},
      {with(full_log_in, R"({"user":1})"),
       {"log_in",
        "invalid args `user` for command `log_in`: invalid type: integer `1`, expected a string"}},
      {with(full_log_in, R"({"password":false})"),
       {"log_in",
        "invalid args `password` for command `log_in`: invalid type: boolean `false`, expected a "
        "string"}},
      {with(full_log_in, R"({"certPath":[]})"),
       {"log_in",
        "invalid args `certPath` for command `log_in`: invalid type: sequence, expected a string"}},
      {with(full_log_in, R"({"storePassword":null})"),
       {"log_in",
        "invalid args `storePassword` for command `log_in`: command log_in missing required key "
        "storePassword"}},
      {with(full_log_in, R"({"storePassword":"yes"})"),
       {"log_in",
        "invalid args `storePassword` for command `log_in`: invalid type: string \"yes\", expected "
        "a boolean"}},
      {json::object(),
       {"get_fc_description",
        "invalid args `selectedFc` for command `get_fc_description`: command get_fc_description "
        "missing required key selectedFc"}},
      {json{{"selectedFc", -1}},
       {"get_fc_description",
        "invalid args `selectedFc` for command `get_fc_description`: invalid value: integer `-1`, "
        "expected usize"}},
      {json{{"selectedFc", 0.5}},
       {"get_fc_description",
        "invalid args `selectedFc` for command `get_fc_description`: invalid type: floating point "
        "`0.5`, expected usize"}},
      {json::object(),
       {"apply_mask",
        "invalid args `newMask` for command `apply_mask`: command apply_mask missing required key "
        "newMask"}},
      {json{{"newMask", json::object()}},
       {"apply_mask",
        "invalid args `newMask` for command `apply_mask`: invalid type: map, expected a string"}},
      {json::object(),
       {"show_error_list",
        "invalid args `errors` for command `show_error_list`: command show_error_list missing "
        "required key errors"}},
      {with(full_upload, R"({"selectedSrsIndex":null})"),
       {"upload_profiles",
        "invalid args `selectedSrsIndex` for command `upload_profiles`: command upload_profiles "
        "missing required key selectedSrsIndex"}},
      {with(full_upload, R"({"selectedSrsIndex":-3})"),
       {"upload_profiles",
        "invalid args `selectedSrsIndex` for command `upload_profiles`: invalid value: integer "
        "`-3`, expected usize"}},
      {with(full_upload, R"({"commitMessage":7})"),
       {"upload_profiles",
        "invalid args `commitMessage` for command `upload_profiles`: invalid type: integer `7`, "
        "expected a string"}},
      {with(full_upload, R"({"selectedAttributes":null})"),
       {"upload_profiles",
        "invalid args `selectedAttributes` for command `upload_profiles`: command upload_profiles "
        "missing required key selectedAttributes"}},
      {with(full_upload, R"({"autoCreateAttributes":1})"),
       {"upload_profiles",
        "invalid args `autoCreateAttributes` for command `upload_profiles`: invalid type: integer "
        "`1`, expected a boolean"}},
      {with(full_upload, R"({"linkToPirk":"2"})"),
       {"upload_profiles",
        "invalid args `linkToPirk` for command `upload_profiles`: invalid type: string \"2\", "
        "expected usize"}},
      {with(full_upload, R"({"linkToPirk":-1})"),
       {"upload_profiles",
        "invalid args `linkToPirk` for command `upload_profiles`: invalid value: integer `-1`, "
        "expected usize"}},
      {with(full_upload, R"({"gatekind":"wide"})"),
       {"upload_profiles",
        "invalid args `gatekind` for command `upload_profiles`: invalid type: string \"wide\", "
        "expected f64"}},
      {with(full_upload, R"({"fixedExaggerationValue":true})"),
       {"upload_profiles",
        "invalid args `fixedExaggerationValue` for command `upload_profiles`: invalid type: "
        "boolean `true`, expected f64"}},
  };
  for (const auto& [args, expected] : cases) {
    SCOPED_TRACE(args.dump());
    EXPECT_EQ(rejection(expected.command, args), expected.rejection);
  }
}

TEST_F(Dispatcher, WellFormedCallsReachTheirBodies) {
  // Each body answers with its own first check, which proves the arguments were accepted.
  // The stored-login body reads the user's configuration, so the login tests cover it in a
  // private folder instead.
  const std::vector<std::tuple<const char*, json, std::string>> cases = {
      {"log_in", with(full_log_in, R"({"certPath":""})"), "TLS certificate must be set."},
      {"upload_profiles", full_upload, "Missing user credentials"},
      {"upload_profiles",
       with(full_upload, R"({"linkToPirk":null,"gatekind":null,"fixedExaggerationValue":null})"),
       "Missing user credentials"},
      {"upload_profiles",
       with(full_upload, R"({"linkToPirk":1,"gatekind":5,"fixedExaggerationValue":2.5})"),
       "Missing user credentials"},
  };
  // The upload cases give the same text whether the optional arguments are absent, null or filled,
  // so none of these forms is refused as an argument. The whole number 5 also passes for
  // `gatekind`, which is read as a float.
  for (const auto& [name, args, expected] : cases) {
    SCOPED_TRACE(args.dump());
    EXPECT_EQ(rejection(name, args), expected);
  }
}

TEST(Responder, SettlesOnceAndRejectsWhenDroppedUnsettled) {
  // Declared outside both blocks because a responder may still write to it from its destructor.
  std::vector<CommandOutcome> seen;
  {
    Responder responder([&](CommandOutcome outcome) { seen.push_back(std::move(outcome)); });
    responder.settle(json(true));
    // Ignored, as the responder is already settled: the list keeps true and gains no entry for
    // false, nor one when the block ends.
    responder.settle(json(false));
  }
  {
    // Goes out of scope without an answer, so its destructor must deliver a rejection; otherwise
    // the caller would wait without end.
    Responder dropped([&](CommandOutcome outcome) { seen.push_back(std::move(outcome)); });
  }
  // One entry from each responder, in the order of the blocks.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].value(), json(true));
  EXPECT_EQ(seen[1].error(), "The command ended without an answer");
}

}  // namespace
}  // namespace quenby
