// Requests over a stream socket, each read and written against one deadline with poll.
#include "hdf5_reader_process.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "hdf5_errors.hpp"
#include "reader_launch.hpp"

namespace kel_parsers::resqml::detail {
namespace {

using Clock = std::chrono::steady_clock;
using hdf5_reader::Head;
using hdf5_reader::Reply;
using hdf5_reader::Request;

enum class Transfer { done, closed, timed_out };

// Sends or receives all of `bytes` before `deadline`.
Transfer transfer(int socket, bool sending, std::span<std::byte> bytes,
                  Clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t moved =
        sending ? send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                : recv(socket, bytes.data(), bytes.size(), MSG_DONTWAIT);
    if (moved > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(moved));
      continue;
    }
    if (moved == 0) return Transfer::closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Transfer::closed;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Transfer::timed_out;
    pollfd ready{socket, static_cast<short>(sending ? POLLOUT : POLLIN), 0};
    const int polled =
        poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)));
    if (polled < 0 && errno != EINTR) return Transfer::closed;
  }
  return Transfer::done;
}

bool known(std::uint32_t kind) {
  return kind >= static_cast<std::uint32_t>(Reply::done) &&
         kind <= static_cast<std::uint32_t>(Reply::out_of_memory);
}

// How the reader ended, as its wait status says.
std::string end_of(int status) {
  if (WIFSIGNALED(status)) {
    const char* name = sigabbrev_np(WTERMSIG(status));
    return name != nullptr ? fmt::format(" (SIG{})", name)
                           : fmt::format(" (signal {})", WTERMSIG(status));
  }
  if (WIFEXITED(status)) return fmt::format(" (exit status {})", WEXITSTATUS(status));
  return {};
}

// A reader that never served, whatever the file: no file is called damaged for it.
kel_geometry::ErrorReport not_started(std::string_view why) {
  return refusal(fmt::format("the HDF5 reader could not start: {}", why));
}

kel_geometry::ErrorReport not_started(const std::filesystem::path& program, int error) {
  return not_started(fmt::format("{}: {}", program.string(), strerrordesc_np(error)));
}

}  // namespace

std::expected<std::unique_ptr<ReaderProcess>, kel_geometry::ErrorReport> ReaderProcess::start(
    const std::filesystem::path& program, int file, std::string file_name,
    std::uint64_t memory_bytes, ReaderTimes times) {
  // Where exec failures reach only the child (spawning by fork, or under valgrind), a missing
  // program would look like a reader that ended at once, as if the file had ended it.
  if (access(program.c_str(), X_OK) != 0) return std::unexpected(not_started(program, errno));
  int ends[2] = {-1, -1};
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return std::unexpected(not_started(program, errno));
  }
  Descriptor ours(ends[0]);
  Descriptor theirs(ends[1]);
  auto started =
      spawn_reader({program.string(), std::to_string(getpid()), std::to_string(memory_bytes)},
                   theirs.get(), file);
  // The reader's end is the reader's alone: its end closes the socket.
  theirs = Descriptor();
  if (!started) return std::unexpected(not_started(program, started.error()));
  std::unique_ptr<ReaderProcess> reader(
      new ReaderProcess(*started, std::move(ours), std::move(file_name), times));
  if (auto refused = reader->await_greeting(program)) return std::unexpected(std::move(*refused));
  return reader;
}

std::optional<kel_geometry::ErrorReport> ReaderProcess::await_greeting(
    const std::filesystem::path& program) {
  Head greeting;
  const Transfer got =
      transfer(socket_.get(), false, std::as_writable_bytes(std::span(&greeting, 1)),
               Clock::now() + times_.floor);
  if (got == Transfer::done && greeting.kind == hdf5_reader::kGreeting.kind &&
      greeting.body_bytes == hdf5_reader::kGreeting.body_bytes) {
    return std::nullopt;
  }
  const std::string ended = reap();
  switch (got) {
    case Transfer::done:
      return not_started(fmt::format("{} did not answer as an HDF5 reader", program.string()));
    case Transfer::closed:
      return not_started(fmt::format("{} ended{}", program.string(), ended));
    case Transfer::timed_out:
      return not_started(
          fmt::format("{} did not answer within {} s", program.string(),
                      std::chrono::ceil<std::chrono::seconds>(times_.floor).count()));
  }
  return not_started(program.string());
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
  int status = 0;
  bool reaped = false;
  if (pid_ > 0) {
    // A reader that has ended already keeps the status it ended with.
    kill(pid_, SIGKILL);
    pid_t waited = -1;
    do {
      waited = waitpid(pid_, &status, 0);
    } while (waited < 0 && errno == EINTR);
    reaped = waited == pid_;
    pid_ = -1;
  }
  socket_ = Descriptor();
  return reaped ? end_of(status) : std::string();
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
