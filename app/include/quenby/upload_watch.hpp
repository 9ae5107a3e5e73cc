// The profile upload as the window sees it: whether one runs, a way to stop it, and what it has
// stored so far. The window asks before it closes during an upload, and when the user stops the
// upload, says afterwards what the stopped upload left on the server.
#pragma once

#include <cstddef>
#include <cstdint>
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

class UploadWatch {
 public:
  // One upload from its start to its end: the upload notes here what it stores, and reads
  // whether it was asked to stop.
  class Run {
   public:
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    [[nodiscard]] std::stop_token stop_token() const;
    void plan(std::size_t profiles);
    void committed(std::int64_t commit_id);
    void stored(std::string profile_name);

   private:
    friend class UploadWatch;
    explicit Run(UploadWatch& watch) : watch_(watch) {}
    UploadWatch& watch_;
  };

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

 private:
  void end();

  mutable std::mutex mutex_;
  bool running_ = false;
  std::stop_source stop_;
  UploadRecord record_;
  std::vector<std::function<void()>> on_end_;
};

}  // namespace quenby
