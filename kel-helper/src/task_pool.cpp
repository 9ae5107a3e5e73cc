// Worker loop of the task pool.
#include "kel_helper/task_pool.hpp"

#include <algorithm>

namespace kel_helper {

TaskPool::TaskPool(std::size_t worker_count) {
  const auto count = std::max<std::size_t>(worker_count, 1);
  workers_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    workers_.emplace_back([this] { run_worker(); });
  }
}

TaskPool::~TaskPool() {
  finish();
}

void TaskPool::finish() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) {
    worker.join();
  }
  // A task queued after the last worker looked is run here rather than lost.
  std::deque<std::function<void()>> late;
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    late.swap(queue_);
  }
  for (auto& job : late) job();
}

void TaskPool::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (!finished_) {
      queue_.push_back(std::move(job));
      wake_.notify_one();
      return;
    }
  }
  job();
}

void TaskPool::run_worker() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) {
        return;
      }
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // Jobs are packaged tasks: their exceptions land in the future, never here.
    job();
  }
}

}  // namespace kel_helper
