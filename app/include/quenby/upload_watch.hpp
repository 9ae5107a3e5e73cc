// The profile upload as the window sees it: whether one runs, a way to stop it, what it has
// stored so far and how it ended. The window asks before it closes during an upload, and when the
// user stops the upload, says afterwards what the stopped upload left on the server. A page loaded
// anew while an upload runs, or after one ended, learns here what the page before it showed or
// would have shown.
//
// The end is kept until the user starts something new: no page can prove that the user saw it,
// for a page that says so may die before anything of it is painted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quenby {

// What an upload has stored on the server so far.
struct UploadRecord {
  std::optional<std::int64_t> commit_id;
  // Profile names, in the order they were stored.
  std::vector<std::string> stored;
  // How many profiles the upload was to store.
  std::size_t planned = 0;
};

// How an upload ended, as its call answered: the summary's JSON text, or the text of the error
// that ended it.
using UploadAnswer = std::expected<std::string, std::string>;

class UploadWatch {
 public:
  // One upload from its start to its end: the upload notes here what it stores, reads whether it
  // was asked to stop, and gives its answer before it ends.
  class Run {
   public:
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    [[nodiscard]] std::stop_token stop_token() const;
    void plan(std::size_t profiles);
    void committed(std::int64_t commit_id);
    void stored(std::string profile_name);
    // The answer the upload's call gets; an upload that ends without one was cut short.
    void answered(UploadAnswer answer);

   private:
    friend class UploadWatch;
    explicit Run(UploadWatch& watch) : watch_(watch) {}
    UploadWatch& watch_;
  };

  // Called with the answer of the upload that was followed; none when there is nothing for the
  // page to show.
  using Followed = std::function<void(std::optional<UploadAnswer>)>;

  // One upload runs at a time; its run starts with an empty record.
  [[nodiscard]] Run start();
  [[nodiscard]] bool running() const;
  // Asks the running upload to stop: it stores no further profile, and the profile whose call is
  // waiting for the server is cancelled. Nothing happens when no upload runs.
  void request_stop();
  // Runs `ended` once no upload runs: at once when none does, otherwise on the upload's thread as
  // it ends.
  void when_ended(std::function<void()> ended);
  // The record of the running upload, or of the last one.
  [[nodiscard]] UploadRecord record() const;

  // The answer of the last upload until it is forgotten; none while an upload runs.
  [[nodiscard]] std::optional<UploadAnswer> kept_answer() const;
  // The user starts something new (a scan, an upload, a login): no page loaded from now on is
  // given the last upload's end. Nothing while an upload runs, whose end no page has had yet.
  void forget_answer();
  // Gives `followed` the answer of the running upload as it ends, on the upload's thread; when no
  // upload runs, at once, with what `kept_answer` gives.
  void follow(Followed followed);

 private:
  void end();

  mutable std::mutex mutex_;
  bool running_ = false;
  std::stop_source stop_;
  UploadRecord record_;
  std::vector<std::function<void()>> on_end_;
  std::vector<Followed> followers_;
  std::optional<UploadAnswer> answer_;
};

}  // namespace quenby
