// Responders whose settle function holds objects of one thread: the window's calls are settled and
// dropped on workers, yet each function runs and ends on its home thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kel_helper/task_pool.hpp"
#include "quenby/command_table.hpp"
#include "quenby/states.hpp"
#include "support/no_dialogs.hpp"

namespace quenby {
namespace {

using namespace std::chrono_literals;

// A thread that runs the work handed to it one piece after another, as the window's main loop
// does; work handed over on that thread runs at once.
class HomeLoop {
 public:
  HomeLoop() : thread_([this] { run(); }) {}
  ~HomeLoop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  HomeLoop(const HomeLoop&) = delete;
  HomeLoop& operator=(const HomeLoop&) = delete;

  std::thread::id id() const { return thread_.get_id(); }

  RunOnHome runner() {
    return [this](std::function<void()> work) {
      if (std::this_thread::get_id() == id()) {
        work();
        return;
      }
      {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
      }
      wake_.notify_all();
    };
  }

  // Runs `work` on the home thread and returns once it has run.
  void run_there(std::function<void()> work) {
    std::promise<void> ran;
    runner()([&] {
      work();
      ran.set_value();
    });
    ran.get_future().wait();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      {
        // Ends here, on this thread, with whatever the work holds.
        const auto work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work();
      }
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// Where each settle function ran and where what it held was released.
class ThreadLedger {
 public:
  // A settle function that holds an object whose release the ledger notes, as the window's holds
  // the page's reply and script context.
  Responder::Settle settle_function() {
    auto held = std::make_shared<Held>(*this);
    return [this, held](CommandOutcome outcome) {
      note(called_);
      std::lock_guard lock(mutex_);
      outcomes_.push_back(std::move(outcome));
    };
  }

  // Waits until `count` functions were called and released; false when the bound passed first.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s,
                             [&] { return called_.size() >= count && released_.size() >= count; });
  }

  std::vector<std::thread::id> called() const {
    std::lock_guard lock(mutex_);
    return called_;
  }
  std::vector<std::thread::id> released() const {
    std::lock_guard lock(mutex_);
    return released_;
  }
  std::vector<CommandOutcome> outcomes() const {
    std::lock_guard lock(mutex_);
    return outcomes_;
  }

 private:
  struct Held {
    explicit Held(ThreadLedger& ledger) : ledger(ledger) {}
    ~Held() { ledger.note(ledger.released_); }
    ThreadLedger& ledger;
  };

  void note(std::vector<std::thread::id>& where) {
    {
      std::lock_guard lock(mutex_);
      where.push_back(std::this_thread::get_id());
    }
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread::id> called_;
  std::vector<std::thread::id> released_;
  std::vector<CommandOutcome> outcomes_;
};

std::size_t count_not_on(const std::vector<std::thread::id>& threads, std::thread::id home) {
  return static_cast<std::size_t>(std::count_if(threads.begin(), threads.end(),
                                                [&](std::thread::id id) { return id != home; }));
}

TEST(ResponderHome, SettledOrDroppedOnWorkersItsFunctionRunsAndEndsOnItsHomeThread) {
  ThreadLedger ledger;
  HomeLoop home;
  constexpr std::size_t workers = 4;
  constexpr std::size_t per_worker = 20;
  {
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
      std::vector<Responder> responders;
      for (std::size_t i = 0; i < per_worker; ++i) {
        responders.emplace_back(ledger.settle_function(), home.runner());
      }
      // The worker settles every other responder, then drops them all: the others unsettled.
      threads.emplace_back([responders = std::move(responders)]() mutable {
        for (std::size_t i = 0; i < responders.size(); i += 2) {
          responders[i].settle(nlohmann::json(true));
        }
        responders.clear();
      });
    }
    // A responder settled on its home thread answers before `settle` returns.
    home.run_there([&] {
      Responder at_home(ledger.settle_function(), home.runner());
      const auto before = ledger.called().size();
      at_home.settle(nlohmann::json(false));
      EXPECT_EQ(ledger.called().size(), before + 1);
    });
    for (auto& thread : threads) thread.join();
  }
  const std::size_t all = workers * per_worker + 1;
  ASSERT_TRUE(ledger.wait_for(all));
  EXPECT_EQ(count_not_on(ledger.called(), home.id()), 0u);
  EXPECT_EQ(count_not_on(ledger.released(), home.id()), 0u);
  const auto outcomes = ledger.outcomes();
  ASSERT_EQ(outcomes.size(), all);
  const auto count = [&](const CommandOutcome& outcome) {
    return static_cast<std::size_t>(std::count(outcomes.begin(), outcomes.end(), outcome));
  };
  EXPECT_EQ(count(nlohmann::json(true)), workers * per_worker / 2);
  EXPECT_EQ(count(std::unexpected("The command ended without an answer")),
            workers * per_worker / 2);
  EXPECT_EQ(count(nlohmann::json(false)), 1u);
}

// The dispatcher runs calls on its workers, one after another or at once, and drops them there;
// the window's responders still answer and end on the window's thread only.
TEST(ResponderHome, CallsTheDispatcherRunsOnWorkersAnswerAndEndOnTheCallersThread) {
  ThreadLedger ledger;
  HomeLoop home;
  StateRegistry states;
  ASSERT_TRUE(manage_application_states(states).has_value());
  testing::NoDialogs dialogs;
  kel_helper::TaskPool workers(4);
  const CommandContext context{states, workers, dialogs};
  // Each kind of run: on a worker, in order on a worker, at once, and a name the table lacks.
  const std::vector<const char*> names = {"is_logged_in", "apply_mask", "update_main_view",
                                          "no_such_command"};
  constexpr std::size_t rounds = 20;
  home.run_there([&] {
    for (std::size_t round = 0; round < rounds; ++round) {
      for (const char* name : names) {
        invoke_command(context, CommandCall{name, nlohmann::json::object(),
                                            Responder(ledger.settle_function(), home.runner())});
      }
    }
  });
  ASSERT_TRUE(ledger.wait_for(rounds * names.size()));
  workers.finish();
  EXPECT_EQ(ledger.called().size(), rounds * names.size());
  EXPECT_EQ(count_not_on(ledger.called(), home.id()), 0u);
  EXPECT_EQ(count_not_on(ledger.released(), home.id()), 0u);
}

}  // namespace
}  // namespace quenby
