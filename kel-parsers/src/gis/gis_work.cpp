// The import's side of one GIS reader: the reader speaks, the import answers its asks for files
// and takes what it read, one message at a time, until the reader says it is done or failed.
#include "gis_work.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <string_view>

#include "file_broker.hpp"
#include "kel_parsers/gdal_based/dataset_files.hpp"
#include "kel_parsers/gdal_based/memory_limit.hpp"
#include "kel_parsers/gis/gis_readers.hpp"
#include "kel_parsers/lib/utf8.hpp"
#include "reader_bounds.hpp"
#include "reader_process/child_end.hpp"
#include "reader_process/exchange.hpp"
#include "reader_process/fork_servers.hpp"
#include "reader_process/processor_time.hpp"
#include "reader_process/program_choice.hpp"
#include "replayed_operations.hpp"
#include "wire/header_batch.hpp"

namespace kel_parsers::gis_reader {
namespace {

using Clock = std::chrono::steady_clock;
using kel_geometry::ErrorReport;
using reader_process::Head;
using reader_process::Transfer;

// Divides byte bounds for refusal texts. The division drops the rest, so a bound of 1.5 MiB would
// read as 1 MiB.
constexpr std::uint64_t kMebibyte = std::uint64_t{1} << 20;

// The work's own folder comes first, then the parent of each line file. A folder of /a with a line
// file /b/heights.txt gives /a and /b. Repeated folders are kept.
std::vector<std::filesystem::path> work_folders(const GisWork& work) {
  std::vector<std::filesystem::path> folders{work.folder};
  if (work.import_options) {
    for (const ProfileLineFile& file : work.import_options->line_files) {
      folders.push_back(std::filesystem::path(file.path).parent_path());
    }
  }
  return folders;
}

// Import options stay unset on the wire where the work has none. The file name goes over as the
// work holds it, not in the lossy form that refusals show.
wire::Work work_message(const GisWork& work) {
  wire::Work message;
  message.set_task(static_cast<std::uint32_t>(work.task));
  message.set_format(static_cast<std::uint32_t>(work.format));
  message.set_folder(work.folder.string());
  message.set_file_name(work.file_name);
  to_wire(work.header_options, *message.mutable_header_options());
  if (work.import_options) to_wire(*work.import_options, *message.mutable_import_options());
  message.set_feature_idx(work.feature_idx);
  return message;
}

// One reader, from its start to its end.
class ReaderRun {
 public:
  // Keeps a reference to the work and the bare pointer to the opener, so both must outlive the
  // run. The bounds are copied.
  ReaderRun(const GisWork& work, const ReaderBounds& bounds, const CollectionOpener* open)
      : work_(work),
        bounds_(bounds),
        open_(open),
        broker_(work_folders(work), work.found_in),
        file_name_(utf8_lossy(work.file_name)) {}

  // A copy would hold the same process id, and both objects would end and reap it.
  ReaderRun(const ReaderRun&) = delete;
  ReaderRun& operator=(const ReaderRun&) = delete;
  ~ReaderRun() {
    // Every return of run after the start has already reaped, which leaves pid_ at -1. This
    // catches the ways out that skip those paths, such as an exception from the opener.
    if (pid_ > 0) (void)reader_process::end_and_reap(pid_);
  }

  // Starts the reader, waits for its greeting, sends the work once, then handles one message per
  // turn until a return. Messages other than done and failed go to take, which answers the reader
  // or fills result_. Each error path ends the reader before its report is returned.
  std::expected<WorkResult, ErrorReport> run(const std::filesystem::path& program) {
    if (access(program.c_str(), X_OK) != 0) {
      return std::unexpected(reader_process::not_started(kNames, file_name_, program, errno));
    }
    auto started = reader_process::start_reader(program, kNames, {}, file_name_,
                                                {bounds_.memory_bytes, bounds_.processor_seconds},
                                                bounds_.start);
    if (!started) return std::unexpected(std::move(started.error()));
    // Stored before the next step that can fail, so that reap and the destructor can reach the
    // process.
    pid_ = started->pid;
    socket_ = std::move(started->socket);
    if (const auto missing =
            reader_process::greeting_missing(socket_.get(), kNames, bounds_.start)) {
      // Reaped before the report is built, since how the process ended is part of its text.
      const std::string ended = reap().how;
      return std::unexpected(reader_process::did_not_start(kNames, file_name_, program, *missing,
                                                           ended, bounds_.start));
    }
    const wire::Work work = work_message(work_);
    if (!send(ToReader::work, work, {})) return std::unexpected(ended_reader());
    for (;;) {
      Head head{};
      std::string body;
      if (auto received = receive(head, body); !received) {
        return std::unexpected(std::move(received.error()));
      }
      // Only this message releases result_. Headers gathered before any other end are dropped with
      // the run.
      if (head.kind == static_cast<std::uint32_t>(FromReader::done)) {
        (void)reap();
        return std::move(result_);
      }
      if (head.kind == static_cast<std::uint32_t>(FromReader::failed)) {
        wire::RelayedError relayed;
        if (!relayed.ParseFromString(body))
          return std::unexpected(malformed("an unreadable failure"));
        // The relayed failure may point to refusals by number. The broker, which answered the
        // asks, looks them up, so the import's own report is used.
        auto error =
            from_wire(relayed, [&](std::uint64_t number) { return broker_.refusal(number); });
        // Two failures must be told apart here: an empty `error` means that the relayed failure
        // could not be decoded, while a filled one holds the reader's report, returned below as
        // the run's error.
        if (!error) return std::unexpected(malformed(error.error().what));
        (void)reap();
        return std::unexpected(std::move(*error));
      }
      if (auto taken = take(static_cast<FromReader>(head.kind), body); !taken) {
        return std::unexpected(std::move(taken.error()));
      }
    }
  }

 private:
  // Whether the work asks for what `task` sends; a probe of the test build may send anything.
  bool asked_for(Task task) const { return work_.task == task || work_.task == Task::probe; }

  // What the reader sent besides its end.
  std::expected<void, ErrorReport> take(FromReader kind, const std::string& body) {
    switch (kind) {
      case FromReader::ask_files: {
        wire::FileAsk ask;
        if (!ask.ParseFromString(body)) return std::unexpected(malformed("an unreadable ask"));
        // Set before the ask is answered, so that any later refusal names this file. Only the last
        // part of the path is kept: /data/roads.dbf gives roads.dbf.
        asked_ = utf8_lossy(std::filesystem::path(ask.path()).filename().string());
        FileBroker::Answer answer = broker_.answer(ask);
        std::vector<int> descriptors;
        // Collects plain numbers only; `answer` stays in scope until the send has returned.
        for (const Descriptor& descriptor : answer.descriptors)
          descriptors.push_back(descriptor.get());
        if (!send(ToReader::files, answer.given, descriptors))
          return std::unexpected(ended_reader());
        return {};
      }
      case FromReader::headers:
        return take_headers(body);
      case FromReader::open_collection:
        return open_collection(body);
      case FromReader::operations:
        return replay(body);
      case FromReader::position_line: {
        wire::PositionLine line;
        // A second position line is refused like one not asked for, so the first is never
        // overwritten.
        if (!asked_for(Task::position_line) || result_.position_line ||
            !line.ParseFromString(body)) {
          return std::unexpected(malformed("a position line not asked for"));
        }
        auto decoded = from_wire(line);
        if (!decoded) return std::unexpected(malformed(decoded.error().what));
        result_.position_line = std::move(*decoded);
        return {};
      }
      case FromReader::done:
      case FromReader::failed:
        break;
    }
    // Reached by done and failed, which run handles before it calls take, and by a number that
    // matches no kind.
    return std::unexpected(
        malformed(fmt::format("a message of kind {}", static_cast<std::uint32_t>(kind))));
  }

  std::expected<void, ErrorReport> take_headers(const std::string& body) {
    if (!asked_for(Task::headers)) return std::unexpected(malformed("headers not asked for"));
    auto appended = append_headers(body, result_.headers);
    if (!appended) return std::unexpected(malformed(appended.error().what));
    // What the headers hold, which a batch of few bytes can make many times larger.
    listing_bytes_ += *appended;
    // The sum runs over all batches of the listing. With a bound of 64 MiB, batches of 40 and 30
    // MiB reach 70 and are refused at the second; exactly 64 passes.
    if (listing_bytes_ > bounds_.most_listing_bytes) {
      result_.headers.clear();
      return std::unexpected(refused(fmt::format(
          "{} is not read within the import's bounds: its listing takes more than {} MiB",
          file_name_, bounds_.most_listing_bytes / kMebibyte)));
    }
    return {};
  }

  std::expected<void, ErrorReport> open_collection(const std::string& body) {
    wire::CollectionOpening opening;
    // A reader opens at most one collection, since replayed_ stays set after the first. A probe
    // passes the task check but still needs an opener.
    if (!asked_for(Task::import) || open_ == nullptr || replayed_ ||
        !opening.ParseFromString(body)) {
      return std::unexpected(malformed("a collection not asked for"));
    }
    auto decoded = from_wire(opening);
    if (!decoded) return std::unexpected(malformed(decoded.error().what));
    // Counted before the properties are moved into the opener.
    const std::size_t properties = decoded->properties.size();
    auto collection = (*open_)(decoded->description, std::move(decoded->properties));
    // The opener's failure says nothing about the file, so its report is passed on as it is
    // instead of as a malformed reply.
    if (!collection) {
      end();
      return std::unexpected(std::move(collection.error()));
    }
    replayed_.emplace(**collection, properties);
    return {};
  }

  std::expected<void, ErrorReport> replay(const std::string& body) {
    wire::PartOperations operations;
    // Operations are valid only after open_collection has set replayed_.
    if (!replayed_ || !operations.ParseFromString(body)) {
      return std::unexpected(malformed("operations on no collection"));
    }
    auto applied = replayed_->apply(operations);
    if (applied) return {};
    // Malformed means that the reader's operations were wrong, and becomes a refusal naming the
    // file. Otherwise the error is a report of its own, passed on unchanged once the reader is
    // ended.
    if (auto* wrong = std::get_if<Malformed>(&applied.error())) {
      return std::unexpected(malformed(wrong->what));
    }
    end();
    return std::unexpected(std::move(std::get<ErrorReport>(applied.error())));
  }

  // False covers a timeout as well as a closed socket. Callers answer it with ended_reader, which
  // ends the process if it still runs.
  bool send(ToReader kind, const google::protobuf::MessageLite& body,
            const std::vector<int>& descriptors) {
    std::string bytes;
    if (!body.SerializeToString(&bytes)) return false;
    const Head head{static_cast<std::uint32_t>(kind), static_cast<std::uint32_t>(bytes.size())};
    // One deadline covers head and body together. The descriptors travel with the head, where the
    // reader's receive_head expects them.
    const auto deadline = Clock::now() + bounds_.stall;
    return reader_process::send_descriptors(socket_.get(), std::as_bytes(std::span(&head, 1)),
                                            descriptors, deadline) == Transfer::done &&
           reader_process::transfer(socket_.get(), true, std::as_writable_bytes(std::span(bytes)),
                                    deadline) == Transfer::done;
  }

  // Waits for the reader to have something to say while it works: each stall without a word
  // ends it only where it took no processor time meanwhile.
  Transfer await_reader() {
    // Each check compares with the one before, not with the start. With a stall of 60 s, a reader
    // that computes silently for 150 s passes the checks at 60 and 120 s; one that is idle from
    // the start is given up at 60 s.
    std::optional<std::uint64_t> ticks = reader_process::processor_ticks(pid_);
    for (;;) {
      const Transfer waited =
          reader_process::await_ready(socket_.get(), false, Clock::now() + bounds_.stall);
      if (waited != Transfer::timed_out) return waited;
      const std::optional<std::uint64_t> now = reader_process::processor_ticks(pid_);
      // Ticks that cannot be read count as no work.
      if (!now || now == ticks) return Transfer::timed_out;
      ticks = now;
    }
  }

  std::expected<void, ErrorReport> receive(Head& head, std::string& body) {
    // What is there once the reader speaks, and the rest within a stall: a reader that sends
    // half a message and stops has stopped.
    const auto move = [&](std::span<std::byte> bytes) {
      const Transfer ready = await_reader();
      if (ready != Transfer::done) return ready;
      return reader_process::transfer(socket_.get(), false, bytes, Clock::now() + bounds_.stall);
    };
    Transfer got = move(std::as_writable_bytes(std::span(&head, 1)));
    if (got == Transfer::done) {
      // Checked before the body is allocated, so the size the reader claims cannot make the import
      // reserve more than the largest message.
      if (head.body_bytes > kMostBodyBytes)
        return std::unexpected(malformed("a message past the largest"));
      body.assign(head.body_bytes, '\0');
      got = move(std::as_writable_bytes(std::span(body)));
    }
    if (got == Transfer::done) return {};
    // A timeout leaves a process that may still run, so the cause is known here. For any other
    // failure, ended_reader finds the cause in the exit status.
    if (got == Transfer::timed_out) return std::unexpected(stalled());
    return std::unexpected(ended_reader());
  }

  // Ends the reader and reaps it, once.
  reader_process::Ended reap() {
    reader_process::Ended ended = reader_process::end_and_reap(pid_);
    // Marks the process as gone. The kernel may give its number to another process, which the
    // destructor must not touch.
    pid_ = -1;
    socket_ = Descriptor();
    return ended;
  }

  void end() { (void)reap(); }

  // The file the refusal names: the one the reader asked for last, else the work's.
  const std::string& refused_file() const { return asked_.empty() ? file_name_ : asked_; }

  // Ends the reader first, so malformed and stalled need no end of their own.
  ErrorReport refused(std::string text) {
    end();
    return ErrorReport(gis::UnreadFile{std::move(text)});
  }

  ErrorReport malformed(const std::string& what) {
    return refused(fmt::format("{} is damaged: reading it made the {} send a malformed reply ({})",
                               refused_file(), kLabel, what));
  }

  ErrorReport stalled() {
    // Rounded up, so a stall of 1500 ms reads as 2 s and one of 200 ms as 1 s, not 0.
    return refused(fmt::format("reading {} stopped: the {} did no work for {} s", refused_file(),
                               kLabel,
                               std::chrono::ceil<std::chrono::seconds>(bounds_.stall).count()));
  }

  // The refusal of a reader that ended before it said it was done: at its processor-time or
  // memory limit, or by a fault.
  ErrorReport ended_reader() {
    const reader_process::Ended ended = reap();
    // SIGXCPU always means the limit. SIGKILL has other causes, so it counts only with the time
    // used up: with a limit of 30 s, a kill after 30 s is the limit, one after 2 s is not.
    const bool processor_limit =
        WIFSIGNALED(ended.status) &&
        (WTERMSIG(ended.status) == SIGXCPU ||
         (WTERMSIG(ended.status) == SIGKILL &&
          ended.processor_time >= std::chrono::seconds(bounds_.processor_seconds)));
    if (processor_limit) {
      return ErrorReport(gis::UnreadFile{fmt::format(
          "{} is not read within the import's bounds: it took more processor time than {} s",
          refused_file(), bounds_.processor_seconds)});
    }
    if (WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == kOutOfMemoryStatus) {
      return gdal_based::memory_limit_error(refused_file(), bounds_.memory_bytes / kMebibyte);
    }
    // Any other exit or signal ends here. ended.how follows the label without a space, so it must
    // bring its own separator.
    return ErrorReport(gis::UnreadFile{fmt::format("{} is damaged: reading it ended the {}{}",
                                                   refused_file(), kLabel, ended.how)});
  }

  const GisWork& work_;
  const ReaderBounds bounds_;
  const CollectionOpener* open_;
  FileBroker broker_;
  const std::string file_name_;
  // Empty until the first ask, and replaced by each later one.
  std::string asked_;
  pid_t pid_ = -1;
  Descriptor socket_;
  // Filled message by message, and moved out only when the reader is done.
  WorkResult result_;
  std::uint64_t listing_bytes_ = 0;
  std::optional<ReplayedOperations> replayed_;
};

}  // namespace

const std::filesystem::path& gis_reader_program() {
  // Worked out on the first call and kept, so the returned reference stays valid for later
  // callers.
  static const std::filesystem::path program =
      reader_process::reader_program(kProgramName, KQ_GIS_READER_BUILD_PATH);
  return program;
}

std::expected<WorkResult, ErrorReport> run_gis_work(const GisWork& work, const ReaderBounds& bounds,
                                                    const CollectionOpener* open,
                                                    const std::filesystem::path& program) {
  ReaderRun run(work, bounds, open);
  return run.run(program);
}

std::expected<WorkResult, ErrorReport> run_gis_work(const GisWork& work,
                                                    const CollectionOpener* open) {
  // Passing bounds selects the other overload, whose default supplies the program.
  return run_gis_work(work, bounds_for(work_bytes(work)), open);
}

}  // namespace kel_parsers::gis_reader
