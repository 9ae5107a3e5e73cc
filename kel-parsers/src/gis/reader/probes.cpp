// Each probe runs in a confined reader, as a file's content would run there.
#include "probes.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

#include "import_channel.hpp"
#include "kel_parsers/gdal_based/dataset_files.hpp"
#include "reader_process/child/exit_statuses.hpp"
#include "reader_process/child/socket_io.hpp"
#include "wire/wire_values.hpp"

namespace kel_parsers::gis_reader {
namespace {

// Sends the same text as the user-facing and the debug text, then ends with status 0: the failed
// message carries the outcome, so the exit status has nothing to add.
[[noreturn]] void fail_with(const std::string& text) {
  wire::RelayedError error;
  error.set_text(text);
  error.set_debug(text);
  send_to_import(FromReader::failed, error);
  _exit(0);
}

// A negative result is reported with errno's text, for instance "open: " and the reason, while a
// zero or positive one gives "open: done", which tells the test that the call got through. The
// descriptor is left to the process's end.
[[noreturn]] void report_errno(const char* what, int result) {
  fail_with(std::string(what) + (result < 0 ? std::string(": ") + std::strerror(errno) : ": done"));
}

// Opens the import's collection under a name alone, with no properties, so that the operations a
// probe sends next have something to be replayed on.
void open_collection() {
  wire::CollectionOpening opening;
  opening.set_name("probe");
  send_to_import(FromReader::open_collection, opening);
}

}  // namespace

void run_probe(std::uint64_t probe) {
  switch (static_cast<Probe>(probe)) {
    case Probe::spin: {
      // Volatile obliges the compiler to keep each write, so the loop really uses processor time
      // and cannot be optimised away.
      volatile std::uint64_t turns = 0;
      for (;;) turns = turns + 1;
    }
    case Probe::exhaust_memory: {
      // Address space taken, never touched: the limit is on what is taken.
      std::list<std::unique_ptr<char[]>> held;
      // Each turn takes 64 MiB and the list keeps it. The loop has no way out of its own: once an
      // allocation fails, the new handler that main installs ends the process.
      for (;;) held.emplace_back(new char[std::size_t{64} << 20]);
    }
    case Probe::stop:
      raise(SIGSTOP);
      _exit(0);
    case Probe::crash:
      raise(SIGSEGV);
      _exit(0);
    case Probe::unknown_message: {
      const reader_process::Head head{999, 0};
      (void)reader_process::child::write_all(&head, sizeof head);
      // Staying alive makes the import act on the message's kind; an exit here would let it notice
      // the closed socket instead.
      pause();
      _exit(0);
    }
    case Probe::oversized_message: {
      // Only the head is sent, one byte past the limit, so the import has to refuse on the
      // announced length without waiting for a body.
      const reader_process::Head head{static_cast<std::uint32_t>(FromReader::headers),
                                      kMostBodyBytes + 1};
      (void)reader_process::child::write_all(&head, sizeof head);
      pause();
      _exit(0);
    }
    case Probe::open_file:
      report_errno("open", ::open("/etc/passwd", O_RDONLY | O_CLOEXEC));
    case Probe::connect:
      report_errno("socket", ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    case Probe::wrong_header: {
      // One header whose geometry kind, after its two offsets and its name, is 77.
      std::string batch(4, '\0');
      // The explicit length of 4 keeps the zero bytes, which a string made from the bare literal
      // would stop at. The batch comes to 4 + 4 + 16 + 4 + 1 + 24 = 53 bytes.
      batch += std::string("\x01\0\0\0", 4) + std::string(16, '\0') + std::string(4, '\0');
      batch += '\x4d';
      batch += std::string(24, '\0');
      send_to_import(FromReader::headers, batch);
      send_to_import(FromReader::done);
      _exit(0);
    }
    case Probe::ask_outside: {
      // This goes through the function serve_work installed, so the refusal relayed below is the
      // import's own answer.
      auto files = gdal_based::dataset_files_at("/etc/passwd");
      if (files) fail_with("the import handed over a file outside the work's folders");
      wire::RelayedError relayed;
      to_wire(files.error(), relayed);
      send_to_import(FromReader::failed, relayed);
      _exit(0);
    }
    case Probe::stray_segment: {
      open_collection();
      wire::PartOperations operations;
      operations.add_operations()->mutable_create_multi_line();
      auto* points = operations.add_operations()->mutable_points();
      // Three coordinates make one point, whose index is 0; the segment below runs from it to
      // index 5.
      for (const double coordinate : {0.0, 0.0, 0.0}) points->add_xyz(coordinate);
      auto* segments = operations.add_operations()->mutable_segments();
      segments->add_ends(0);
      segments->add_ends(5);
      send_to_import(FromReader::operations, operations);
      send_to_import(FromReader::done);
      _exit(0);
    }
    case Probe::killed_midway: {
      open_collection();
      wire::PartOperations operations;
      operations.add_operations()->mutable_create_pointset();
      auto* points = operations.add_operations()->mutable_points();
      for (const double coordinate : {1.0, 2.0, 3.0}) points->add_xyz(coordinate);
      // The operations go out without a done message after them, so the import holds a collection
      // that has begun and has no end.
      send_to_import(FromReader::operations, operations);
      raise(SIGKILL);
      _exit(0);
    }
    case Probe::half_message: {
      // Announces 100 bytes and sends 4, which leaves the import waiting for 96 from a process
      // that is stopped but not gone.
      const reader_process::Head head{static_cast<std::uint32_t>(FromReader::headers), 100};
      (void)reader_process::child::write_all(&head, sizeof head);
      (void)reader_process::child::write_all("half", 4);
      raise(SIGSTOP);
      _exit(0);
    }
  }
  // Reached for a number that has no case above, which the cast lets through unchecked.
  _exit(reader_process::child::exit_status::kMalformedRequest);
}

}  // namespace kel_parsers::gis_reader
