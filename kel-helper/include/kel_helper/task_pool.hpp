// A fixed set of worker threads that run submitted tasks in arrival order.
//
// `spawn` hands back a `std::future` as the task's join handle; dropping it does not
// stop the task. A task that throws stores the exception in its future and the
// worker goes on with the next task. Destroying the pool runs the tasks already
// queued, then joins the workers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace kel_helper {

class TaskPool {
 public:
  // At least one worker, whatever `worker_count` says.
  explicit TaskPool(std::size_t worker_count);
  ~TaskPool();

  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  std::size_t worker_count() const noexcept { return workers_.size(); }

  // Lets the workers finish every queued task, then joins them, so that an owner can end what
  // its tasks use only after they are done. A task spawned afterwards runs on the caller's
  // thread. Called again, or by the destructor, it does nothing more.
  void finish();

  template <typename F>
  [[nodiscard]] std::future<std::invoke_result_t<std::decay_t<F>>> spawn(F&& task) {
    using Result = std::invoke_result_t<std::decay_t<F>>;
    // packaged_task is move-only and std::function needs a copyable target.
    auto packaged = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(task));
    auto future = packaged->get_future();
    enqueue([packaged] { (*packaged)(); });
    return future;
  }

 private:
  void enqueue(std::function<void()> job);
  void run_worker();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  bool finished_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace kel_helper
