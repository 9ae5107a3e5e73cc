// Running queued jobs in turn on the task pool.
#include "quenby/serial_lane.hpp"

#include "kel_helper/task_pool.hpp"

namespace quenby {

void SerialLane::submit(kel_helper::TaskPool& tasks, Job job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
    if (draining_) return;
    draining_ = true;
  }
  try {
    (void)tasks.spawn([self = shared_from_this()] { self->drain(); });
  } catch (...) {
    // No drain runs, so the queue holds only the job just added.
    std::deque<Job> refused;
    {
      std::lock_guard lock(mutex_);
      refused.swap(queue_);
      draining_ = false;
    }
    throw;
  }
}

void SerialLane::drain() {
  for (;;) {
    Job job;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        draining_ = false;
        return;
      }
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // A job settles its own failures; nothing it throws may stop the jobs queued after it.
    try {
      job();
    } catch (...) {
    }
  }
}

}  // namespace quenby
