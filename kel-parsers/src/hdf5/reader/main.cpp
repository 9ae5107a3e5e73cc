// kel-hdf5-reader: HDF5 1.10 reading the metadata of one file for one import, in a process of its
// own, so that a file that crashes the library or makes it loop ends this process only.
//
// Started by an importing process as `kel-hdf5-reader <its pid>` with its socket at
// kSocketDescriptor: the program sets up the library and becomes that process's fork server, which
// starts one reader per file. A reader confines itself before it reads a byte of its file, then
// answers requests until the import closes its end.
#include <hdf5.h>
#include <seccomp.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <new>
#include <string_view>
#include <vector>

#include "reader_process/child/confinement.hpp"
#include "reader_process/child/exit_statuses.hpp"
#include "reader_process/child/fork_server.hpp"
#include "reader_process/child/socket_io.hpp"
#include "reader_protocol.hpp"
#include "reader_session.hpp"
#ifdef KQ_HDF5_READER_PROBES
#include "probes.hpp"
#endif

namespace kel_parsers::resqml::hdf5_reader {
namespace {

using namespace reader_process::child;
using namespace reader_process::child::exit_status;

// What the HDF5 reader needs beyond what every reader may do.
std::vector<AllowedCall> hdf5_calls() {
  return {
      // The file, through the library's driver; fstat rather than newfstatat, which takes a path
      // that, absolute, would ignore the descriptor.
      {SCMP_SYS(pread64), {first_is(kFileDescriptor)}},
      {SCMP_SYS(fstat), {first_is(kFileDescriptor)}},
      {SCMP_SYS(lseek), {first_is(kFileDescriptor)}},
      // The folder the library names its file against.
      {SCMP_SYS(getcwd)},
#ifdef KQ_HDF5_READER_PROBES
      // The test build's reader that never replies waits.
      {SCMP_SYS(pause)},
#endif
  };
}

template <Plain T>
bool parse(std::span<const std::byte> body, T& value) {
  BodyReader reader(body);
  const auto taken = reader.take<T>();
  if (!taken || !reader.finished()) return false;
  value = *taken;
  return true;
}

// The reply to one request, or none for close_dataset; a request that is not what its kind
// needs ends the reader.
std::optional<Reply> answer(ReaderSession& session, Request kind, std::span<const std::byte> body,
                            [[maybe_unused]] pid_t parent, BodyWriter& out) {
  switch (kind) {
    case Request::open_file:
      return session.open_file(out);
    case Request::open_dataset:
      if (body.size() > kMostPathBytes) break;
      return session.open_dataset(
          std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), out);
    case Request::close_dataset: {
      std::uint64_t handle = 0;
      if (!parse(body, handle)) break;
      session.close_dataset(handle);
      return std::nullopt;
    }
    case Request::locate_chunks: {
      BodyReader reader(body);
      const auto query = reader.take<ChunkQuery>();
      if (!query || query->count > kMostChunksAsked || query->rank == 0 ||
          query->rank > kMostRank) {
        break;
      }
      const auto offsets =
          reader.take_all<std::uint64_t>(std::uint64_t{query->count} * query->rank);
      if (!offsets || !reader.finished()) break;
      return session.locate_chunks(*query, *offsets, out);
    }
    case Request::probe: {
#ifdef KQ_HDF5_READER_PROBES
      ProbeAsk ask;
      if (!parse(body, ask)) break;
      return answer_probe(ask, parent, out);
#else
      break;
#endif
    }
  }
  _exit(kMalformedRequest);
}

[[noreturn]] void serve(pid_t parent) {
  ReaderSession session;
  BodyWriter out;
  std::vector<std::byte> body;
  // Set up and confined: the import learns that this is its reader, and that it started.
  if (!write_all(&kGreeting, sizeof kGreeting)) _exit(kLostSocket);
  for (;;) {
    Head head;
    // The import closed its end: nothing is left to do, and nothing to tidy.
    if (!read_exact(&head, sizeof head)) _exit(0);
    if (head.body_bytes > kMostBodyBytes) _exit(kMalformedRequest);
    body.resize(head.body_bytes);
    if (!read_exact(body.data(), body.size())) _exit(kLostSocket);
    out.clear();
    std::optional<Reply> reply;
    try {
      reply = answer(session, static_cast<Request>(head.kind), body, parent, out);
    } catch (const std::bad_alloc&) {
      out.clear();
      reply = Reply::out_of_memory;
    }
    if (!reply) continue;
    const Head answered{static_cast<std::uint32_t>(*reply),
                        static_cast<std::uint32_t>(out.bytes().size())};
    if (!send_head_and_body(answered, out.bytes())) _exit(kLostSocket);
  }
}

// Whether the test build was started under a name ending in `suffix`, which asks it to behave as
// the suffix says; the release build never is.
bool test_build_named([[maybe_unused]] std::string_view program,
                      [[maybe_unused]] std::string_view suffix) {
#ifdef KQ_HDF5_READER_PROBES
  return program.ends_with(suffix);
#else
  return false;
#endif
}

template <typename Number>
bool parse_number(std::string_view text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}

}  // namespace
}  // namespace kel_parsers::resqml::hdf5_reader

int main(int argc, char** argv) {
  using namespace kel_parsers::resqml::hdf5_reader;
  using namespace kel_parsers::reader_process::child;
  using namespace kel_parsers::reader_process::child::exit_status;
  long parent = 0;
  if (argc != 2 || !parse_number(argv[1], parent)) return kUsage;
  if (!end_with_parent(parent)) return kOrphaned;
  // Set up once, by the server, for every reader it starts. The library prints no error stack,
  // and never looks for filter plugins: a file would choose which shared library it loads.
  if (H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr) < 0 || H5PLset_loading_state(0) < 0) {
    return kNoLibrary;
  }
  // The test build's probes show what the filter alone stops by readers without it, and what
  // becomes of a reader whose server ends before it replies.
  const bool filter = !test_build_named(argv[0], "-unfiltered");
  const kel_parsers::reader_process::StartReader started =
      serve_starts(kReaderNames, test_build_named(argv[0], "-ends-after-start"));
  // A reader now, whose parent is the importing process; the kernel cleared its end-with-parent
  // request in the clone.
  if (!end_with_parent(parent)) _exit(kOrphaned);
  if (started.handed != kHandedDescriptors) _exit(kMalformedRequest);
  const ChildLimits limits{started.memory_bytes, started.processor_seconds, kFirstFreeDescriptor};
  if (confine(limits, hdf5_calls(), filter) != 0) _exit(kNotConfined);
  serve(static_cast<pid_t>(parent));
}
