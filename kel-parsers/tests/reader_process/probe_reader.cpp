// kq-probe-reader: a reader program made of the shared mechanism alone, for the tests of it. It
// notes what it holds once started, confines itself as a reader of any kind does, and answers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "probe_protocol.hpp"
#include "reader_process/child/confinement.hpp"
#include "reader_process/child/exit_statuses.hpp"
#include "reader_process/child/fork_server.hpp"
#include "reader_process/child/socket_io.hpp"

namespace {

using namespace kel_parsers::reader_process;
using namespace kel_parsers::reader_process::child;
using namespace kel_parsers::reader_process::child::exit_status;

// What the reader held when it started, noted before the filter refuses fcntl and fstat.
BodyWriter held(std::uint32_t handed) {
  BodyWriter out;
  // F_GETFD fails on a number that is not open, so a result of zero or more marks a descriptor
  // that is held.
  for (int descriptor = 0; descriptor < probe::kMostDescriptorsLooked; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) >= 0) out.put(std::int32_t{descriptor});
  }
  // The handed descriptors lie side by side from kFirstHandedDescriptor. An inode number lets the
  // other side tell which file arrived at each place; if one is absent the reader ends with
  // kUsage.
  for (std::uint32_t n = 0; n < handed; ++n) {
    struct stat status {};
    if (fstat(kFirstHandedDescriptor + static_cast<int>(n), &status) != 0) _exit(kUsage);
    out.put(std::uint64_t{status.st_ino});
  }
  return out;
}

// Counts processor time used by this process, not time passed, so waiting adds nothing. 2 s and
// 500,000,000 ns give 2.5.
double processor_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Sends the greeting, then answers requests one by one until the process ends; every way out is an
// _exit with a status that tells why.
[[noreturn]] void serve(const BodyWriter& started_with) {
  if (!write_all(&probe::kNames.greeting, sizeof probe::kNames.greeting)) _exit(kLostSocket);
  for (;;) {
    Head head;
    std::uint64_t value = 0;
    // When no further head can be read, the conversation is over and the reader ends with status
    // 0.
    if (!read_exact(&head, sizeof head)) _exit(0);
    // Each request carries exactly eight bytes, even one that ignores the value. The size is
    // checked first, so a body of another length is never read.
    if (head.body_bytes != sizeof value || !read_exact(&value, sizeof value)) {
      _exit(kMalformedRequest);
    }
    switch (static_cast<probe::Ask>(head.kind)) {
      case probe::Ask::descriptors:
        if (!send_head_and_body(
                {head.kind, static_cast<std::uint32_t>(started_with.bytes().size())},
                started_with.bytes())) {
          _exit(kLostSocket);
        }
        break;
      case probe::Ask::spin:
        // Spins without sleeping, since only work moves this clock. A value of 0 ends at once.
        while (processor_seconds() < static_cast<double>(value)) {
        }
        _exit(probe::kSpunOut);
      case probe::Ask::take_memory: {
        // volatile keeps the compiler from dropping writes that nobody reads. The block is not
        // freed, so it stays held while later requests are served.
        auto* const taken = static_cast<volatile char*>(std::malloc(value));
        if (taken == nullptr) _exit(probe::kNoMemory);
        // Every page touched, so that it is held resident.
        for (std::uint64_t at = 0; at < value; at += 4096) taken[at] = 1;
        if (!send_head_and_body({head.kind, 0}, {})) _exit(kLostSocket);
        break;
      }
      default:
        _exit(kMalformedRequest);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  long parent = 0;
  // With a wrong number of arguments the view is empty, the conversion fails, and the program ends
  // with kUsage before it serves any start.
  const std::string_view argument = argc == 2 ? argv[1] : "";
  if (std::from_chars(argument.data(), argument.data() + argument.size(), parent).ec !=
          std::errc{} ||
      !end_with_parent(parent)) {
    return kUsage;
  }
  const StartReader started = serve_starts(probe::kNames);
  // The same check as above, made again once a start has arrived; failing now means kOrphaned, not
  // wrong usage.
  if (!end_with_parent(parent)) _exit(kOrphaned);
  // Has to come before confine, after which the calls it makes are refused.
  const BodyWriter started_with = held(started.handed);
  // The last limit is the first number past the handed descriptors: with three handed,
  // kFirstHandedDescriptor + 3.
  const ChildLimits limits{started.memory_bytes, started.processor_seconds,
                           kFirstHandedDescriptor + static_cast<int>(started.handed)};
  // No request is read until confinement has succeeded, which confine reports with 0.
  if (confine(limits, {}) != 0) _exit(kNotConfined);
  serve(started_with);
}
