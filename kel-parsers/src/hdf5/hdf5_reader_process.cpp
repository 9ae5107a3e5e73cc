// Requests over a stream socket, each read and written against one deadline.
#include "hdf5_reader_process.hpp"

#include <fmt/format.h>

#include "hdf5_errors.hpp"
#include "reader_process/child_end.hpp"
#include "reader_process/exchange.hpp"
#include "reader_process/fork_servers.hpp"
#include "reader_process/program_choice.hpp"

namespace kel_parsers::resqml::detail {
namespace {

using Clock = std::chrono::steady_clock;
using hdf5_reader::Head;
using hdf5_reader::kReaderNames;
using hdf5_reader::Reply;
using hdf5_reader::Request;
using reader_process::Transfer;
using reader_process::transfer;

bool known(std::uint32_t kind) {
  return kind >= static_cast<std::uint32_t>(Reply::done) &&
         kind <= static_cast<std::uint32_t>(Reply::out_of_memory);
}

// A reader that could not start is an HDF5 refusal, as every other of the file's.
kel_geometry::ErrorReport hdf5_refusal(const kel_geometry::ErrorReport& shared) {
  return refusal(shared.text());
}

}  // namespace

std::filesystem::path hdf5_reader_program() {
  return reader_process::reader_program(hdf5_reader::kProgramName, KQ_HDF5_READER_BUILD_PATH);
}

std::expected<std::unique_ptr<ReaderProcess>, kel_geometry::ErrorReport> ReaderProcess::start(
    const std::filesystem::path& program, int file, std::string file_name,
    std::uint64_t memory_bytes, ReaderTimes times) {
  auto started = reader_process::start_reader(program, kReaderNames, std::span(&file, 1), file_name,
                                              {memory_bytes}, times.floor);
  if (!started) return std::unexpected(hdf5_refusal(started.error()));
  std::unique_ptr<ReaderProcess> reader(
      new ReaderProcess(started->pid, std::move(started->socket), std::move(file_name), times));
  if (const auto missing =
          reader_process::greeting_missing(reader->socket_.get(), kReaderNames, times.floor)) {
    const std::string ended = reader->reap();
    return std::unexpected(hdf5_refusal(reader_process::did_not_start(
        kReaderNames, reader->file_name_, program, *missing, ended, times.floor)));
  }
  return reader;
}

ReaderProcess::~ReaderProcess() {
  if (pid_ > 0) (void)end(Ending::exited, {});
}

bool ReaderProcess::send(Request kind, std::span<const std::byte> body,
                         Clock::time_point deadline) {
  Head head{static_cast<std::uint32_t>(kind), static_cast<std::uint32_t>(body.size())};
  // Sending only reads the bytes.
  const auto sent = [&](std::span<const std::byte> bytes) {
    return transfer(socket_.get(), true,
                    std::span(const_cast<std::byte*>(bytes.data()), bytes.size()),
                    deadline) == Transfer::done;
  };
  return sent(std::as_bytes(std::span(&head, 1))) && sent(body);
}

std::expected<ReaderReply, kel_geometry::ErrorReport> ReaderProcess::ask(
    Request kind, std::span<const std::byte> body, std::string_view what, std::uint64_t chunks) {
  const std::scoped_lock lock(mutex_);
  if (ended_) return std::unexpected(*ended_);
  const auto bound = times_.floor + std::chrono::ceil<std::chrono::milliseconds>(
                                        times_.per_chunk * static_cast<std::int64_t>(chunks));
  const auto deadline = Clock::now() + bound;
  const auto failed = [&](Transfer transfer) {
    return std::unexpected(
        end(transfer == Transfer::timed_out ? Ending::timed_out : Ending::exited, what, bound));
  };
  if (!send(kind, body, deadline)) return failed(Transfer::closed);
  Head head;
  if (const Transfer got =
          transfer(socket_.get(), false, std::as_writable_bytes(std::span(&head, 1)), deadline);
      got != Transfer::done) {
    return failed(got);
  }
  if (!known(head.kind) || head.body_bytes > hdf5_reader::kMostBodyBytes) {
    return std::unexpected(end(Ending::malformed, what));
  }
  ReaderReply reply{static_cast<Reply>(head.kind), std::vector<std::byte>(head.body_bytes)};
  if (const Transfer got = transfer(socket_.get(), false, reply.body, deadline);
      got != Transfer::done) {
    return failed(got);
  }
  if (reply.kind == Reply::out_of_memory) return std::unexpected(end(Ending::out_of_memory, what));
  return reply;
}

void ReaderProcess::tell(Request kind, std::span<const std::byte> body) {
  const std::scoped_lock lock(mutex_);
  if (ended_) return;
  // The reader reads every request as it comes; a close it cannot take now is of no account.
  (void)send(kind, body, Clock::now() + times_.floor);
}

kel_geometry::ErrorReport ReaderProcess::malformed(std::string_view what) {
  const std::scoped_lock lock(mutex_);
  if (ended_) return *ended_;
  return end(Ending::malformed, what);
}

std::string ReaderProcess::reap() {
  std::string ended = reader_process::end_and_reap(pid_).how;
  pid_ = -1;
  socket_ = Descriptor();
  return ended;
}

namespace {

// The damage texts name the file first, so what was asked calls it "it"; a request that ran out
// of time names it where the pronoun stood ("opening model.h5"), or after the dataset read.
std::string unfinished(std::string_view what, std::string_view file_name) {
  constexpr std::string_view pronoun = " it";
  if (what.ends_with(pronoun)) {
    return fmt::format("{} {}", what.substr(0, what.size() - pronoun.size()), file_name);
  }
  return fmt::format("{} in {}", what, file_name);
}

}  // namespace

kel_geometry::ErrorReport ReaderProcess::end(Ending ending, std::string_view what,
                                             std::chrono::milliseconds bound) {
  const std::string ended = reap();
  std::string text;
  switch (ending) {
    case Ending::exited:
      text = fmt::format("{} is damaged: {} ended the HDF5 reader{}", file_name_, what, ended);
      break;
    case Ending::timed_out:
      // A sound file read by a slow or loaded machine ends the same way as one that makes the
      // library loop: the bound says nothing of the file.
      text = fmt::format("{} did not finish within {} s", unfinished(what, file_name_),
                         std::chrono::ceil<std::chrono::seconds>(bound).count());
      break;
    case Ending::malformed:
      text = fmt::format("{} is damaged: {} made the HDF5 reader send a malformed reply",
                         file_name_, what);
      break;
    case Ending::out_of_memory:
      text = fmt::format("{} is damaged: {} needed more memory than the HDF5 reader may take",
                         file_name_, what);
      break;
  }
  ended_ = refusal(std::move(text));
  return *ended_;
}

}  // namespace kel_parsers::resqml::detail
