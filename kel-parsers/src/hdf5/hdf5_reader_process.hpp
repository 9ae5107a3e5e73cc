// The import's side of its HDF5 reader process: it starts the reader for one file, asks it one
// request at a time within a time bound, and turns the reader's end, a reply out of bounds or a
// request that runs too long into a refusal naming the file. Once the reader has ended, every
// later request fails with that same refusal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/descriptor.hpp"
#include "reader/reader_protocol.hpp"

namespace kel_parsers::resqml::detail {

struct ReaderReply {
  hdf5_reader::Reply kind = hdf5_reader::Reply::done;
  std::vector<std::byte> body;
};

// How long a request may take: `floor` however small, and `per_chunk` more for each chunk it
// locates. The floor is generous: the library parses kilobytes of metadata for a request, which
// takes milliseconds even on a loaded machine, while a file that makes it loop never finishes.
// A chunk is found by a search of its dataset's index, microseconds however many chunks the
// dataset has, so the time per chunk leaves room for each search to read index nodes from a slow
// disk. A request past its bound is not called damage: a sound file on a stalled machine ends so.
struct ReaderTimes {
  std::chrono::milliseconds floor{20000};
  std::chrono::microseconds per_chunk{2000};
};

// The reader program for this process: the one beside the running program, or this build's.
[[nodiscard]] std::filesystem::path hdf5_reader_program();

class ReaderProcess {
 public:
  // Starts a reader of `program` (through its fork server) for the file open at `file` (which
  // stays the caller's), named `file_name` in refusals, with at most `memory_bytes` of address
  // space, and waits for it to say it started: a program that cannot start, ends or answers
  // otherwise first is refused as a reader that could not start, never as the file being damaged.
  [[nodiscard]] static std::expected<std::unique_ptr<ReaderProcess>, kel_geometry::ErrorReport>
  start(const std::filesystem::path& program, int file, std::string file_name,
        std::uint64_t memory_bytes, ReaderTimes times = {});

  ReaderProcess(const ReaderProcess&) = delete;
  ReaderProcess& operator=(const ReaderProcess&) = delete;
  // Ends the reader and waits for its end: no child outlives its file.
  ~ReaderProcess();

  // Sends the request and waits for its reply, for at most the floor and `chunks` times the time
  // per chunk. `what` names the work in a refusal: "opening it", "reading /a/b".
  [[nodiscard]] std::expected<ReaderReply, kel_geometry::ErrorReport> ask(
      hdf5_reader::Request kind, std::span<const std::byte> body, std::string_view what,
      std::uint64_t chunks = 0);
  // A request that gets no reply; nothing is sent once the reader has ended.
  void tell(hdf5_reader::Request kind, std::span<const std::byte> body);
  // The refusal of a reply whose body is not what its request needs: the reader is ended, and
  // every later request fails with it.
  [[nodiscard]] kel_geometry::ErrorReport malformed(std::string_view what);

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] const std::string& file_name() const { return file_name_; }

 private:
  ReaderProcess(pid_t pid, Descriptor socket, std::string file_name, ReaderTimes times)
      : pid_(pid), socket_(std::move(socket)), file_name_(std::move(file_name)), times_(times) {}

  enum class Ending { exited, timed_out, malformed, out_of_memory };
  // Ends the reader and reaps it: how it ended, as " (SIGSEGV)", or nothing where it was gone.
  std::string reap();
  // Ends the reader, reaps it and keeps the refusal that says why.
  kel_geometry::ErrorReport end(Ending ending, std::string_view what,
                                std::chrono::milliseconds bound = {});
  [[nodiscard]] bool send(hdf5_reader::Request kind, std::span<const std::byte> body,
                          std::chrono::steady_clock::time_point deadline);

  pid_t pid_;
  Descriptor socket_;
  std::string file_name_;
  ReaderTimes times_;
  std::optional<kel_geometry::ErrorReport> ended_;
  std::mutex mutex_;  // one request at a time
};

}  // namespace kel_parsers::resqml::detail
