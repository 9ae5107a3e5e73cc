// The task pool runs every task once, in parallel, and reports results through futures.
#include "kel_helper/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>

namespace kel_helper {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, FutureCarriesTheTaskResult) {
  TaskPool pool(2);
  auto answer = pool.spawn([] { return std::string("done"); });
  ASSERT_EQ(answer.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(answer.get(), "done");
}

TEST(TaskPool, ThrowingTaskRethrowsFromItsFutureAndTheWorkerGoesOn) {
  TaskPool pool(1);
  auto failed = pool.spawn([]() -> int { throw std::runtime_error("broken"); });
  auto next = pool.spawn([] { return 7; });
  EXPECT_THROW(failed.get(), std::runtime_error);
  EXPECT_EQ(next.get(), 7);
}

TEST(TaskPool, TasksRunAtTheSameTimeOnSeveralWorkers) {
  TaskPool pool(3);
  // Each task waits until all three are running: this only finishes if they overlap.
  std::latch all_running(3);
  std::vector<std::future<bool>> results;
  for (int i = 0; i < 3; ++i) {
    results.push_back(pool.spawn([&all_running] {
      all_running.count_down();
      all_running.wait();
      return true;
    }));
  }
  for (auto& result : results) {
    ASSERT_EQ(result.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(result.get());
  }
}

TEST(TaskPool, DestructionRunsEveryQueuedTaskWhoseHandleWasDropped) {
  std::atomic<int> ran = 0;
  {
    TaskPool pool(2);
    for (int i = 0; i < 100; ++i) {
      (void)pool.spawn([&ran] { ++ran; });
    }
  }
  EXPECT_EQ(ran.load(), 100);
}

TEST(TaskPool, FinishRunsTheQueuedTasksAndLaterTasksRunAtOnce) {
  TaskPool pool(1);
  std::atomic<int> ran = 0;
  for (int i = 0; i < 50; ++i) {
    (void)pool.spawn([&ran] { ++ran; });
  }
  pool.finish();
  EXPECT_EQ(ran.load(), 50);
  // The workers are gone: a new task runs on the caller's thread, so its handle is ready.
  auto later = pool.spawn([] { return std::this_thread::get_id(); });
  ASSERT_EQ(later.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(later.get(), std::this_thread::get_id());
  pool.finish();
}

TEST(TaskPool, ZeroWorkersStillGivesOneWorker) {
  TaskPool pool(0);
  EXPECT_EQ(pool.worker_count(), 1u);
  EXPECT_EQ(pool.spawn([] { return 1; }).get(), 1);
}

}  // namespace
}  // namespace kel_helper
