// kel-hdf5-reader: HDF5 1.10 reading the metadata of one file for one import, in a process of its
// own, so that a file that crashes the library or makes it loop ends this process only.
//
// Started by an importing process as `kel-hdf5-reader <its pid>` with its socket at
// kSocketDescriptor: the program sets up the library and becomes that process's fork server, which
// starts one reader per file. A reader confines itself before it reads a byte of its file, then
// answers requests until the import closes its end.
#include <hdf5.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <new>
#include <string_view>

#include "exit_statuses.hpp"
#include "fork_server.hpp"
#include "process_confinement.hpp"
#include "reader_protocol.hpp"
#include "reader_session.hpp"
#ifdef KQ_HDF5_READER_PROBES
#include "probes.hpp"
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// A fault ends the reader by its signal, as it does without the sanitizer, which is what the
// import reports; leaks are not looked for, as the reader ends without tidying up.
extern "C" const char* __asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:detect_leaks=0";
}
#endif
#endif

namespace kel_parsers::resqml::hdf5_reader {
namespace {

using namespace exit_status;

// Moves all `size` bytes at `at` through the socket, one read or write after the other; false
// where the socket ends first.
template <typename Bytes, typename Move>
bool move_all(Bytes* at, std::size_t size, Move move) {
  while (size > 0) {
    const ssize_t moved = move(kSocketDescriptor, at, size);
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) return false;
    at += moved;
    size -= static_cast<std::size_t>(moved);
  }
  return true;
}

bool read_exact(void* into, std::size_t size) {
  return move_all(static_cast<char*>(into), size, &read);
}

bool write_all(const void* from, std::size_t size) {
  return move_all(static_cast<const char*>(from), size, &write);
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
    if (!write_all(&answered, sizeof answered) ||
        !write_all(out.bytes().data(), out.bytes().size())) {
      _exit(kLostSocket);
    }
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
  const StartReader started = serve_starts(test_build_named(argv[0], "-ends-after-start"));
  // A reader now, whose parent is the importing process; the kernel cleared its end-with-parent
  // request in the clone.
  if (!end_with_parent(parent)) _exit(kOrphaned);
  if (confine(started.memory_bytes, filter) != 0) _exit(kNotConfined);
  serve(static_cast<pid_t>(parent));
}
