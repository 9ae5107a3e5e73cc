// Jobs that run on the task pool one at a time, in the order they were queued.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kel_helper {
class TaskPool;
}

namespace quenby {

// Holds no worker of its own: while jobs are queued, one pool task runs them in turn, so a
// long job keeps one worker busy and never blocks the thread that queued it.
class SerialLane : public std::enable_shared_from_this<SerialLane> {
 public:
  using Job = std::move_only_function<void()>;

  // Queues `job` to run after every job queued before it has ended. `tasks` must outlive the
  // job. When the pool refuses the task, the job is destroyed unrun and the error propagates.
  void submit(kel_helper::TaskPool& tasks, Job job);

 private:
  void drain();

  std::mutex mutex_;
  std::deque<Job> queue_;
  bool draining_ = false;
};

}  // namespace quenby
