// The HDF5 reader process: confined before it reads (the test build of the reader answers probe
// requests by trying what its confinement must stop), each of its ends a refusal that names the
// file, the process that asked unharmed, no reader left behind, and each file its own reader.
#include "hdf5_reader_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <hdf5.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "dataset_description.hpp"
#include "folder_test.hpp"
#include "import_package.hpp"
#include "kel_parsers/lib/descriptor.hpp"
#include "kel_parsers/lib/regular_file.hpp"
#include "kel_parsers/resqml/hdf5_arrays.hpp"
#include "kel_parsers/resqml/resqml.hpp"
#include "kel_testing/child_process.hpp"
#include "kel_testing/child_processes.hpp"
#include "kel_testing/sanitizers.hpp"
#include "package_files.hpp"
#include "reader_process/program_choice.hpp"

namespace kel_parsers::resqml {
namespace {

using detail::ReaderProcess;
using hdf5_reader::ProbeAction;
using hdf5_reader::ProbeAsk;
using hdf5_reader::ProbeOutcome;
using hdf5_reader::Request;

constexpr std::uint64_t kReaderMemory = std::uint64_t{256} << 20;

// Whether no reader process of this process is left, ended or not.
bool no_reader_left() {
  return kel_testing::child_processes_named("kel-hdf5-reader").empty();
}

// The fork servers of `program` this process runs.
std::vector<pid_t> fork_servers_of(const std::filesystem::path& program) {
  std::vector<pid_t> servers;
  for (const pid_t server :
       kel_testing::child_processes_named(std::string(hdf5_reader::kForkServerName))) {
    std::string command;
    std::getline(std::ifstream(fmt::format("/proc/{}/cmdline", server)), command, '\0');
    if (command == program.string()) servers.push_back(server);
  }
  return servers;
}

// The descriptors `pid` holds.
std::vector<int> descriptors_of(pid_t pid) {
  std::vector<int> held;
  for (const auto& entry : std::filesystem::directory_iterator(fmt::format("/proc/{}/fd", pid))) {
    held.push_back(std::stoi(entry.path().filename().string()));
  }
  std::sort(held.begin(), held.end());
  return held;
}

class ReaderProbes : public test::FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    if (HasFatalFailure()) return;
    const auto path = folder_->path() / "x.h5";
    test::write_hdf5(path, {{"/a", {3}, std::vector<double>{1, 2, 3}}});
    auto opened = open_regular_file(path);
    ASSERT_TRUE(opened);
    file_ = Descriptor(opened->release());
  }

  std::unique_ptr<ReaderProcess> start(
      detail::ReaderTimes times = {},
      const std::filesystem::path& program = KQ_HDF5_READER_PROBES) {
    auto reader = ReaderProcess::start(program, file_.get(), "x.h5", kReaderMemory, times);
    EXPECT_TRUE(reader) << reader.error().text();
    return reader ? std::move(*reader) : nullptr;
  }

  // The test build of the reader under `name` in the test's folder: a program of its own, whose
  // fork server starts when its first reader does.
  std::filesystem::path probes_named(std::string_view name) {
    const auto program = folder_->path() / name;
    std::filesystem::create_symlink(KQ_HDF5_READER_PROBES, program);
    return program;
  }

  // Starts a reader of `program`, and checks that a fork server other than `ended` started it.
  void expect_started_by_another_server(const std::filesystem::path& program, pid_t ended) {
    auto next = start({}, program);
    ASSERT_TRUE(next);
    const std::vector<pid_t> servers = fork_servers_of(program);
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_NE(servers.front(), ended);
  }

  static std::expected<detail::ReaderReply, kel_geometry::ErrorReport> probe(ReaderProcess& reader,
                                                                             ProbeAsk ask) {
    return reader.ask(Request::probe, std::as_bytes(std::span(&ask, 1)), "reading /a");
  }

  static ProbeOutcome outcome_of(const detail::ReaderReply& reply) {
    hdf5_reader::BodyReader body(reply.body);
    const auto outcome = body.take<ProbeOutcome>();
    EXPECT_TRUE(outcome && body.finished());
    return outcome.value_or(ProbeOutcome{});
  }

  Descriptor file_;
};

TEST_F(ReaderProbes, OpeningAPathConnectingAndStartingAProgramFailInsideTheReader) {
  // A port that takes connections, so that only the confinement can stop one.
  const Descriptor listening(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listening.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listening.get(), 4), 0);
  ASSERT_EQ(getsockname(listening.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);

  auto reader = start();
  ASSERT_TRUE(reader);
  const auto reply = probe(*reader, {ProbeAction::confinement, ntohs(address.sin_port), 0});
  ASSERT_TRUE(reply) << reply.error().text();
  const ProbeOutcome outcome = outcome_of(*reply);
  EXPECT_EQ(outcome.open_path, EPERM);
  EXPECT_EQ(outcome.make_socket, EPERM);
  EXPECT_EQ(outcome.connect, EPERM);
  EXPECT_EQ(outcome.start_program, EPERM);
  EXPECT_EQ(outcome.exec, EPERM);
  EXPECT_EQ(outcome.write_file, EPERM);
}

TEST_F(ReaderProbes, ReachingForTheImportingProcessAPathCodeOrAnotherDescriptorFailsByTheFilter) {
  // The same reader started under a name that leaves its filter out: each attempt that fails
  // with the filter gets past it without, so that the filter is what stops it.
  const auto unfiltered = probes_named("kel-hdf5-reader-unfiltered");
  static const char parent_byte = 'k';
  const auto escapes = [&](const std::filesystem::path& program) {
    auto reader = start({}, program);
    if (!reader) return ProbeOutcome{};
    // Where Yama limits tracing to descendants, the reader may read this process as a tracer.
    (void)prctl(PR_SET_PTRACER, reader->pid(), 0, 0, 0);
    const auto reply =
        probe(*reader, {ProbeAction::escapes, 0, reinterpret_cast<std::uintptr_t>(&parent_byte)});
    EXPECT_TRUE(reply) << reply.error().text();
    return reply ? outcome_of(*reply) : ProbeOutcome{};
  };
  const ProbeOutcome confined = escapes(KQ_HDF5_READER_PROBES);
  const ProbeOutcome free = escapes(unfiltered);
  const std::vector<std::pair<const char*, std::int32_t ProbeOutcome::*>> attempts = {
      {"reading the importing process's memory", &ProbeOutcome::read_parent_memory},
      {"a pidfd of the importing process", &ProbeOutcome::open_parent},
      {"taking a descriptor of the importing process", &ProbeOutcome::take_parent_descriptor},
      {"signalling the importing process", &ProbeOutcome::signal_parent},
      {"stat of a path", &ProbeOutcome::stat_path},
      {"access of a path", &ProbeOutcome::access_path},
      {"readlink", &ProbeOutcome::read_link},
      {"unshare", &ProbeOutcome::unshare},
      {"chroot", &ProbeOutcome::change_root},
      {"keyctl", &ProbeOutcome::keyring},
      {"open_tree", &ProbeOutcome::open_tree},
      {"mapping memory to run", &ProbeOutcome::map_executable},
      {"making memory runnable", &ProbeOutcome::protect_executable},
      {"read of a descriptor not its socket", &ProbeOutcome::read_other},
      {"pread64 of a descriptor not its file", &ProbeOutcome::pread_other},
      {"write to a descriptor not its socket", &ProbeOutcome::write_other},
  };
  for (const auto& [name, attempt] : attempts) {
    EXPECT_EQ(confined.*attempt, EPERM) << name;
    EXPECT_NE(free.*attempt, EPERM) << name;
  }
  // What the kernel did without the filter: the call itself, not a refusal of its arguments.
  EXPECT_EQ(free.read_parent_memory, 0);
  EXPECT_EQ(free.signal_parent, 0);
  EXPECT_EQ(free.stat_path, 0);
  EXPECT_EQ(free.change_root, ENOENT);
  EXPECT_EQ(free.map_executable, 0);
  EXPECT_EQ(free.protect_executable, 0);
  EXPECT_EQ(free.read_other, 0);
  EXPECT_EQ(free.pread_other, 0);
  EXPECT_EQ(free.write_other, 0);
  EXPECT_TRUE(no_reader_left());
}

TEST_F(ReaderProbes, EveryCallIntoASharedLibraryIsBoundBeforeTheFilter) {
  // A call bound at its first use would have the dynamic linker look its symbol up, and write
  // its address into the program, once the filter is in place.
  auto reader = start();
  ASSERT_TRUE(reader);
  const auto reply = probe(*reader, {ProbeAction::bindings, 0, 0});
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ(outcome_of(*reply).unbound_symbols, 0);
}

TEST_F(ReaderProbes, ChunksNeverWrittenAreSettledByTheIndexSearchNotByAScan) {
  // Four one-element chunks, the first and third written. The scanning call would give the same
  // locations, walking the whole index for each chunk: only the count of scans tells them apart.
  const auto path = folder_->path() / "chunks.h5";
  test::write_hdf5(path, {{"/a", {1}, std::vector<double>{0}}});
  const auto stored = [](double value) {
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
  };
  test::declare_hdf5_datasets(path, {{"/chunked",
                                      {4},
                                      test::StoredType::Float64,
                                      {1},
                                      false,
                                      {{{0}, stored(1.5)}, {{2}, stored(2.5)}}}});
  std::vector<haddr_t> addresses;
  {
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t set = H5Dopen2(file, "/chunked", H5P_DEFAULT);
    for (const hsize_t offset : {0, 2}) {
      haddr_t address = HADDR_UNDEF;
      EXPECT_GE(H5Dget_chunk_info_by_coord(set, &offset, nullptr, &address, nullptr), 0);
      addresses.push_back(address);
    }
    H5Dclose(set);
    H5Fclose(file);
  }
  auto opened = open_regular_file(path);
  ASSERT_TRUE(opened);
  const Descriptor file(opened->release());
  auto reader = ReaderProcess::start(KQ_HDF5_READER_PROBES, file.get(), "chunks.h5", kReaderMemory);
  ASSERT_TRUE(reader) << reader.error().text();
  const auto asked = [&](Request kind, std::span<const std::byte> body, std::uint64_t chunks = 0) {
    auto reply = (*reader)->ask(kind, body, "reading /chunked", chunks);
    EXPECT_TRUE(reply && reply->kind == hdf5_reader::Reply::done)
        << (reply ? "a refusal of the library" : reply.error().text());
    return reply ? reply->body : std::vector<std::byte>();
  };
  (void)asked(Request::open_file, {});
  const std::string name = "/chunked";
  const auto described =
      detail::describe_dataset(asked(Request::open_dataset, std::as_bytes(std::span(name))));
  ASSERT_TRUE(described);
  hdf5_reader::BodyWriter query;
  query.put(hdf5_reader::ChunkQuery{described->handle, 4, 1});
  for (const std::uint64_t offset : {0, 1, 2, 3}) query.put(offset);
  const std::vector<std::byte> reply = asked(Request::locate_chunks, query.bytes(), 4);
  hdf5_reader::BodyReader located(reply);
  const auto locations = located.take_all<hdf5_reader::ChunkLocation>(4);
  ASSERT_TRUE(locations && located.finished());
  const std::vector<std::pair<std::uint32_t, std::uint64_t>> expected = {
      {1, addresses[0]},
      {0, hdf5_reader::kNoAddress},
      {1, addresses[1]},
      {0, hdf5_reader::kNoAddress}};
  for (std::size_t n = 0; n < expected.size(); ++n) {
    EXPECT_EQ((*locations)[n].written, expected[n].first) << "chunk " << n;
    EXPECT_EQ((*locations)[n].address, expected[n].second) << "chunk " << n;
  }
  const auto lookups = probe(**reader, {ProbeAction::lookups, 0, 0});
  ASSERT_TRUE(lookups) << lookups.error().text();
  EXPECT_EQ(outcome_of(*lookups).scanned_chunks, 0);
}

TEST_F(ReaderProbes, MemoryBeyondTheReadersLimitIsNotGivenToIt) {
  if (kel_testing::kAddressSanitizer) {
    GTEST_SKIP() << "the sanitizer's shadow memory leaves no room for an address-space limit";
  }
  auto reader = start();
  ASSERT_TRUE(reader);
  const auto within = probe(*reader, {ProbeAction::allocate, 0, kReaderMemory / 4});
  ASSERT_TRUE(within) << within.error().text();
  EXPECT_EQ(outcome_of(*within).allocate, 0);
  const auto beyond = probe(*reader, {ProbeAction::allocate, 0, kReaderMemory});
  ASSERT_TRUE(beyond) << beyond.error().text();
  EXPECT_EQ(outcome_of(*beyond).allocate, ENOMEM);
  // Memory the reader's own work cannot take ends it, and is a refusal naming the file.
  const pid_t pid = reader->pid();
  const auto taken = probe(*reader, {ProbeAction::take_memory, 0, kReaderMemory});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().text(),
            "x.h5 is damaged: reading /a needed more memory than the HDF5 reader may take");
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_TRUE(no_reader_left());
}

TEST_F(ReaderProbes, AReaderThatEndsOrStallsIsARefusalNamingTheFile) {
  struct Case {
    const char* name;
    ProbeAsk ask;
    std::string refusal;
    detail::ReaderTimes times = {};
  };
  const std::vector<Case> cases = {
      {"a fault",
       {ProbeAction::crash, 0, 0},
       "x.h5 is damaged: reading /a ended the HDF5 reader (SIGSEGV)"},
      {"an exit",
       {ProbeAction::exit, 0, 3},
       "x.h5 is damaged: reading /a ended the HDF5 reader (exit status 3)"},
      {"a malformed reply",
       {ProbeAction::malformed_reply, 0, 0},
       "x.h5 is damaged: reading /a made the HDF5 reader send a malformed reply"},
      // A reader that never answers: only the bound ends the wait, however short it is.
      {"no reply",
       {ProbeAction::hang, 0, 0},
       "reading /a in x.h5 did not finish within 1 s",
       {std::chrono::seconds(1), {}}},
  };
  for (const Case& c : cases) {
    auto reader = start(c.times);
    ASSERT_TRUE(reader) << c.name;
    const pid_t pid = reader->pid();
    const auto reply = probe(*reader, c.ask);
    ASSERT_FALSE(reply) << c.name;
    EXPECT_EQ(reply.error().text(), c.refusal) << c.name;
    // Ended and reaped at once, and every later request refused alike.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << c.name;
    const auto later = probe(*reader, {ProbeAction::confinement, 0, 0});
    ASSERT_FALSE(later) << c.name;
    EXPECT_EQ(later.error().text(), c.refusal) << c.name;
  }
  EXPECT_TRUE(no_reader_left());
}

TEST_F(ReaderProbes, AReaderStartedByAThreadThatEndedServesOnAndEndsWithItsFile) {
  // The reader asks to be ended when the thread that started it ends; imports open files on
  // threads that may end before the file does.
  const auto path = folder_->path() / "x.h5";
  std::optional<Hdf5File> file;
  std::thread([&] {
    auto opened = Hdf5File::open(path);
    ASSERT_TRUE(opened) << opened.error().text();
    file.emplace(std::move(*opened));
  }).join();
  ASSERT_TRUE(file);
  const auto values = read_hdf5_dataset<double>(*file, "/a");
  ASSERT_TRUE(values) << values.error().text();
  EXPECT_EQ(values->elements, (OverwrittenVector<double>{1, 2, 3}));
  EXPECT_FALSE(no_reader_left());
  file.reset();
  EXPECT_TRUE(no_reader_left());
}

TEST_F(ReaderProbes, AReaderEndsWithTheProgramThatStartedIt) {
  // A reader kept busy by a request, so that its socket's end cannot end it: only the kernel's
  // signal at its parent's end can.
  auto parent = kel_testing::spawn_with_output(
      {KQ_BUSY_READER_PARENT, KQ_HDF5_READER_PROBES, (folder_->path() / "x.h5").string()});
  ASSERT_TRUE(parent) << parent.error();
  const Descriptor output(parent->output);
  std::string line;
  char byte = 0;
  while (line.find('\n') == std::string::npos && read(output.get(), &byte, 1) == 1) line += byte;
  ASSERT_TRUE(line.ends_with('\n')) << "the program ended before its reader was busy";
  const pid_t reader = static_cast<pid_t>(std::stol(line));
  const Descriptor ended(static_cast<int>(syscall(SYS_pidfd_open, reader, 0)));
  ASSERT_GE(ended.get(), 0);
  kill(parent->pid, SIGKILL);
  ASSERT_EQ(waitpid(parent->pid, nullptr, 0), parent->pid);
  // Bounded generously: the kernel ends the reader as its parent ends.
  pollfd gone{ended.get(), POLLIN, 0};
  const int polled = poll(&gone, 1, 60000);
  EXPECT_EQ(polled, 1);
  if (polled != 1) kill(reader, SIGKILL);
}

TEST_F(ReaderProbes, ReadersOutliveTheirForkServerWhichKeepsNoneOfTheirDescriptorsAndIsReplaced) {
  auto first = start();
  ASSERT_TRUE(first);
  const std::vector<pid_t> servers = fork_servers_of(KQ_HDF5_READER_PROBES);
  ASSERT_EQ(servers.size(), 1u);
  // Its standard descriptors and its socket: no reader's file or socket stays with it.
  EXPECT_EQ(descriptors_of(servers.front()), (std::vector<int>{0, 1, 2, 3}));
  ASSERT_EQ(kill(servers.front(), SIGKILL), 0);
  // Reaped as it ends, though no file is opened: it leaves no zombie until the next one is.
  // Bounded generously: the thread that started it reaps it.
  const auto unreaped = [&] {
    return std::ranges::count(
               kel_testing::child_processes_named(std::string(hdf5_reader::kForkServerName)),
               servers.front()) != 0;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (unreaped() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_FALSE(unreaped());
  // A reader is a process of its own: the server's end leaves it serving.
  const auto served = probe(*first, {ProbeAction::allocate, 0, 1});
  EXPECT_TRUE(served) << served.error().text();
  // And the next reader is started by a server started in its place.
  expect_started_by_another_server(KQ_HDF5_READER_PROBES, servers.front());
}

TEST_F(ReaderProbes, AForkServerHoldsOnlyItsSocketWhateverItsImportingProgramHadOpen) {
  // A program of a name of its own, so that its fork server starts while this process holds
  // descriptors 3 and 4 without close-on-exec: where the server keeps its socket and just above.
  const auto program = probes_named("kel-hdf5-reader");
  const Descriptor nothing(open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_GE(nothing.get(), 0);
  std::vector<std::pair<int, int>> inherited;  // each descriptor and its flags, -1 where unused
  for (const int descriptor : {3, 4}) {
    const int flags = fcntl(descriptor, F_GETFD);
    const bool made = flags < 0 ? dup2(nothing.get(), descriptor) == descriptor
                                : fcntl(descriptor, F_SETFD, flags & ~FD_CLOEXEC) == 0;
    ASSERT_TRUE(made) << descriptor;
    inherited.emplace_back(descriptor, flags);
  }
  auto reader = start({}, program);
  for (const auto& [descriptor, flags] : inherited) {
    ASSERT_EQ(flags < 0 ? close(descriptor) : fcntl(descriptor, F_SETFD, flags), 0);
  }
  ASSERT_TRUE(reader);
  const std::vector<pid_t> servers = fork_servers_of(program);
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(descriptors_of(servers.front()), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(ReaderProbes, AReaderWhoseForkServerEndedBeforeItRepliedServesAndIsReaped) {
  // A server that ends once it has started a reader, before it replies, as one killed then does:
  // the kernel's note of the reader it started makes that reader the file's, and each next file
  // gets a server of its own.
  const auto program = probes_named("kel-hdf5-reader-ends-after-start");
  for (const char* file : {"the first file", "the next file"}) {
    auto reader = start({}, program);
    ASSERT_TRUE(reader) << file;
    const auto served = probe(*reader, {ProbeAction::allocate, 0, 1});
    EXPECT_TRUE(served) << file << ": " << served.error().text();
    EXPECT_TRUE(fork_servers_of(program).empty()) << file;
  }
  EXPECT_TRUE(no_reader_left());
  EXPECT_TRUE(kel_testing::unreaped_child_processes().empty());
}

TEST_F(ReaderProbes, AStoppedForkServerCostsOneFileWithATextThatNamesIt) {
  const auto program = probes_named("kel-hdf5-reader");
  auto first = start({}, program);
  ASSERT_TRUE(first);
  const std::vector<pid_t> servers = fork_servers_of(program);
  ASSERT_EQ(servers.size(), 1u);
  ASSERT_EQ(kill(servers.front(), SIGSTOP), 0);
  siginfo_t stopped{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(servers.front()), &stopped, WSTOPPED | WNOWAIT), 0);
  // Only the bound ends the wait for its reply, however short it is.
  const auto refused = ReaderProcess::start(program, file_.get(), "x.h5", kReaderMemory,
                                            {std::chrono::seconds(1), {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            fmt::format("the HDF5 reader could not start for x.h5: {} did not answer within 1 s",
                        program.string()));
  // The stopped server was ended and reaped, and one started in its place starts the next reader.
  expect_started_by_another_server(program, servers.front());
}

TEST_F(ReaderProbes, ForkServersKilledWhileReadersStartLeaveNoReaderOrZombieBehind) {
  // Many importers start readers from one server, which is killed again and again: at random
  // points of their starts, as each kill waits only for a few more starts to finish. A reader
  // cloned a moment before still bears the server's name and may be killed with it.
  const auto program = probes_named("kel-hdf5-reader");
  constexpr int kImporters = 8;
  constexpr int kStartsEach = 20;
  constexpr int kStartsBetweenKills = 10;
  std::mutex mutex;
  std::condition_variable progressed;
  int finished = 0;
  bool all_finished = false;
  std::vector<std::string> refusals;
  std::thread killer([&] {
    std::unique_lock lock(mutex);
    for (int next = kStartsBetweenKills;; next = finished + kStartsBetweenKills) {
      progressed.wait(lock, [&] { return all_finished || finished >= next; });
      if (all_finished) return;
      for (const pid_t server : fork_servers_of(program)) kill(server, SIGKILL);
    }
  });
  std::vector<std::thread> importers;
  for (int n = 0; n < kImporters; ++n) {
    importers.emplace_back([&] {
      for (int start = 0; start < kStartsEach; ++start) {
        std::string refusal;
        if (auto reader = ReaderProcess::start(program, file_.get(), "x.h5", kReaderMemory);
            !reader) {
          refusal = reader.error().text();
        }
        {
          const std::scoped_lock lock(mutex);
          ++finished;
          if (!refusal.empty()) refusals.push_back(refusal);
        }
        progressed.notify_all();
      }
    });
  }
  for (auto& importer : importers) importer.join();
  {
    const std::scoped_lock lock(mutex);
    all_finished = true;
  }
  progressed.notify_all();
  killer.join();
  // A killed server costs the file it was starting a reader for at most, with a text naming it.
  for (const std::string& refusal : refusals) {
    EXPECT_TRUE(refusal.starts_with("the HDF5 reader could not start for x.h5: ")) << refusal;
  }
  // Whatever server the last kill left is replaced for the next file.
  EXPECT_TRUE(start({}, program));
  EXPECT_TRUE(no_reader_left());
  EXPECT_TRUE(kel_testing::unreaped_child_processes().empty());
}

TEST_F(ReaderProbes, AReaderHoldsItsSocketNowhereElseThoughItsImportHadNoStandardError) {
  // A program of a name of its own, so that its fork server starts here while this process has no
  // standard error: the server then has none either, and the first descriptor it receives, the
  // reader's socket, would take that place.
  const auto program = probes_named("kel-hdf5-reader");
  const Descriptor standard_error(dup(STDERR_FILENO));
  ASSERT_GE(standard_error.get(), 0);
  ASSERT_EQ(close(STDERR_FILENO), 0);
  auto reader = start({}, program);
  std::int32_t written = -1;
  if (reader) {
    const auto reply = probe(*reader, {ProbeAction::standard_error, 0, 0});
    if (reply) written = outcome_of(*reply).standard_error;
  }
  // This process's first new descriptor, the reader's socket, took the place; it goes with the
  // reader, and standard error comes back.
  reader.reset();
  ASSERT_EQ(fcntl(STDERR_FILENO, F_GETFD), -1);
  ASSERT_EQ(dup2(standard_error.get(), STDERR_FILENO), STDERR_FILENO);
  EXPECT_EQ(written, EBADF);
}

TEST_F(ReaderProbes, AMissingReaderProgramIsSaidSo) {
  const auto reader =
      ReaderProcess::start("/nonexistent/kel-hdf5-reader", file_.get(), "x.h5", kReaderMemory);
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().text(),
            "the HDF5 reader could not start for x.h5: /nonexistent/kel-hdf5-reader: No such "
            "file or directory");
  EXPECT_TRUE(no_reader_left());
}

TEST_F(ReaderProbes, AProgramThatIsNoReaderCouldNotStartAndNoFileIsCalledDamaged) {
  struct Case {
    const char* name;
    std::string script;  // run as the reader
    std::string refusal;
  };
  // A server that greets and then names, as the reader it started, a process that is none of
  // this process's children: this process itself, which it must never end or wait for.
  const auto octal = [](std::uint32_t value) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8)
      bytes += fmt::format("\\{:03o}", (value >> shift) & 0xff);
    return bytes;
  };
  const std::string greeting =
      octal(hdf5_reader::kGreeting.kind) + octal(hdf5_reader::kGreeting.body_bytes);
  const std::string not_a_child = octal(static_cast<std::uint32_t>(getpid())) + octal(0);
  const std::vector<Case> cases = {
      {"ends at once", "exit 66", "ended (exit status 66)"},
      {"answers otherwise", "printf 'HTTP/1.1 200' >&3; exec sleep 600",
       "did not answer as an HDF5 reader"},
      {"never answers", "exec sleep 600", "did not answer within 1 s"},
      {"names a process it did not start",
       fmt::format("printf '{}' >&3; printf '{}' >&3; exec sleep 600", greeting, not_a_child),
       "did not answer as an HDF5 reader"},
  };
  for (const Case& c : cases) {
    const auto program = folder_->path() / "kel-hdf5-reader";
    std::ofstream(program) << "#!/bin/sh\n" << c.script << "\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const auto reader = ReaderProcess::start(program, file_.get(), "x.h5", kReaderMemory,
                                             {std::chrono::seconds(1), {}});
    ASSERT_FALSE(reader) << c.name;
    EXPECT_EQ(reader.error().text(), fmt::format("the HDF5 reader could not start for x.h5: {} {}",
                                                 program.string(), c.refusal))
        << c.name;
    std::filesystem::remove(program);
  }
  EXPECT_TRUE(no_reader_left());
}

TEST(Hdf5ReaderProgram, IsTheOneBesideTheProgramWhereOneLiesThere) {
  auto folder = kel_testing::TemporaryDirectory::create("resqml-reader-program");
  ASSERT_TRUE(folder);
  // The program runs from a build tree: the folder, or the folder that holds it.
  const std::filesystem::path built = "/build/kel-hdf5-reader";
  const auto choose = [&](const std::filesystem::path& program_folder,
                          const std::filesystem::path& build_tree) {
    return reader_process::choose_reader_program(program_folder, build_tree, built,
                                                 hdf5_reader::kProgramName);
  };
  for (const auto& tree : {folder->path(), folder->path().parent_path()}) {
    EXPECT_EQ(choose(folder->path(), tree), built);
    EXPECT_EQ(choose({}, tree), built);
  }
  const auto beside = folder->path() / "kel-hdf5-reader";
  // Outside the build tree, the build tree's reader is never chosen.
  EXPECT_EQ(choose(folder->path(), folder->path() / "build"), beside);
  EXPECT_EQ(choose(folder->path(), folder->path().string() + "-build"), beside);
  std::ofstream(beside) << "#!/bin/sh\n";
  // Not executable.
  EXPECT_EQ(choose(folder->path(), folder->path()), built);
  std::filesystem::permissions(beside, std::filesystem::perms::owner_all);
  EXPECT_EQ(choose(folder->path(), folder->path()), beside);
}

// The package the HDF5 fuzz target imports, with each file that crashed the library beside it.
class LibraryCrashes : public test::FolderTest {
 protected:
  std::string import_with(const std::filesystem::path& h5) {
    std::filesystem::copy_file(std::filesystem::path(KQ_RESQML_FUZZ_FOLDER) / "model.epc",
                               folder_->path() / "model.epc",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(h5, folder_->path() / "model.h5",
                               std::filesystem::copy_options::overwrite_existing);
    auto result = parse_file(folder_->path(), "model.epc", test::options_for(test::kGridUuid),
                             InMemoryTarget{})
                      .get();
    return result ? "ok" : result.error().text();
  }
};

TEST_F(LibraryCrashes, AreRefusedNamingTheFileAndTheNextImportReadsASoundPackage) {
  const std::filesystem::path crashes =
      std::filesystem::path(KQ_RESQML_FUZZ_FOLDER) / "library_crashes";
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(crashes)) {
    ++files;
    const std::string outcome = import_with(entry.path());
    EXPECT_TRUE(outcome.starts_with("model.h5 is damaged: ") &&
                outcome.ends_with(" ended the HDF5 reader (SIGSEGV)"))
        << entry.path().filename() << ": " << outcome;
  }
  EXPECT_GT(files, 0u);
  EXPECT_TRUE(no_reader_left());
  auto sound = parse_file(std::string(test::kSampleFolder), std::string(test::kSampleFile),
                          test::options_for(test::kSampleGridUuid), InMemoryTarget{})
                   .get();
  EXPECT_TRUE(sound) << sound.error().text();
}

TEST_F(LibraryCrashes, EachImportHasItsOwnReader) {
  // Imports at once, one of a file that crashes the library: only that one is refused.
  const std::filesystem::path crash = *std::filesystem::directory_iterator(
      std::filesystem::path(KQ_RESQML_FUZZ_FOLDER) / "library_crashes");
  std::vector<std::future<std::string>> sound;
  for (int n = 0; n < 3; ++n) {
    sound.push_back(std::async(std::launch::async, [] {
      auto imported = parse_file(std::string(test::kSampleFolder), std::string(test::kSampleFile),
                                 test::options_for(test::kSampleGridUuid), InMemoryTarget{})
                          .get();
      return imported ? std::string("ok") : imported.error().text();
    }));
  }
  EXPECT_TRUE(import_with(crash).ends_with(" ended the HDF5 reader (SIGSEGV)"));
  for (auto& imported : sound) EXPECT_EQ(imported.get(), "ok");
  EXPECT_TRUE(no_reader_left());
}

}  // namespace
}  // namespace kel_parsers::resqml
