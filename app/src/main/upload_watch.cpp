// Watching the profile upload.
#include "quenby/upload_watch.hpp"

#include <utility>

namespace quenby {
namespace {

// What a follower of an upload is told when the upload ended without giving its answer.
constexpr std::string_view kNoAnswerText = "The upload ended without an answer";

}  // namespace

// Ending the watch in the destructor means an upload that returns early or throws still releases
// those waiting through follow() and when_ended().
UploadWatch::Run::~Run() {
  watch_.end();
}

std::stop_token UploadWatch::Run::stop_token() const {
  // start() replaces stop_, so it is read under the lock. The token stays tied to the source it
  // came from.
  std::lock_guard lock(watch_.mutex_);
  return watch_.stop_.get_token();
}

void UploadWatch::Run::plan(std::size_t profiles) {
  std::lock_guard lock(watch_.mutex_);
  watch_.record_.planned = profiles;
}

void UploadWatch::Run::committed(std::int64_t commit_id) {
  std::lock_guard lock(watch_.mutex_);
  watch_.record_.commit_id = commit_id;
}

void UploadWatch::Run::stored(std::string profile_name) {
  std::lock_guard lock(watch_.mutex_);
  watch_.record_.stored.push_back(std::move(profile_name));
}

void UploadWatch::Run::answered(UploadAnswer answer) {
  std::lock_guard lock(watch_.mutex_);
  watch_.answer_ = std::move(answer);
}

UploadWatch::Run UploadWatch::start() {
  std::lock_guard lock(mutex_);
  running_ = true;
  // A stop asked of an earlier upload does not reach this one.
  stop_ = std::stop_source();
  record_ = UploadRecord{};
  answer_.reset();
  // The Run is built directly in the caller's object; a temporary destroyed here would end the
  // upload at once.
  return Run(*this);
}

bool UploadWatch::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void UploadWatch::request_stop() {
  std::stop_source stop;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    // The copy shares its stop state with stop_, so the request still reaches this upload if
    // start() replaces stop_ after the lock is released.
    stop = stop_;
  }
  // Outside the lock: the stop runs the upload's cancellations, which may note what they ended.
  stop.request_stop();
}

void UploadWatch::when_ended(std::function<void()> ended) {
  {
    std::lock_guard lock(mutex_);
    if (running_) {
      on_end_.push_back(std::move(ended));
      return;
    }
  }
  ended();
}

UploadRecord UploadWatch::record() const {
  std::lock_guard lock(mutex_);
  return record_;
}

std::optional<UploadAnswer> UploadWatch::kept_answer() const {
  std::lock_guard lock(mutex_);
  if (running_) return std::nullopt;
  return answer_;
}

void UploadWatch::forget_answer() {
  std::lock_guard lock(mutex_);
  // During an upload the answer is left alone, so one already noted by answered() still reaches
  // the followers in end().
  if (!running_) answer_.reset();
}

void UploadWatch::follow(Followed followed) {
  {
    std::lock_guard lock(mutex_);
    if (running_) {
      followers_.push_back(std::move(followed));
      return;
    }
  }
  // kept_answer() takes the mutex itself, so this call has to stay outside the locked block.
  followed(kept_answer());
}

void UploadWatch::end() {
  std::vector<std::function<void()>> waiting;
  std::vector<Followed> followers;
  std::optional<UploadAnswer> answer;
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    // start() cleared answer_, so it is still empty here if the run never called answered(). The
    // failure text is stored as well as passed on, and kept_answer() returns it later.
    if (!answer_) answer_ = std::unexpected(std::string(kNoAnswerText));
    // Swapping empties both lists under the lock, so each callback is called once, and one that
    // registers again joins a fresh list. Callbacks must not throw, because end() runs inside a
    // destructor.
    waiting.swap(on_end_);
    followers.swap(followers_);
    answer = answer_;
  }
  for (auto& follower : followers) follower(answer);
  for (auto& ended : waiting) ended();
}

}  // namespace quenby
