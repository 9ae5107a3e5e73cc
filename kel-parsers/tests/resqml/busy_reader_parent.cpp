// A program that starts the test build of the HDF5 reader for the file named on its command line,
// keeps it busy with a request it never answers, prints its pid once the reader has taken that
// request, and waits to be ended: a test ends this program and watches the reader end with it,
// though the reader never learns of it through its socket.
#include <fmt/format.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "hdf5_reader_process.hpp"
#include "kel_parsers/lib/regular_file.hpp"

namespace {

// The bytes sent on this process's only socket that its peer has not read yet; none without one.
int unread_bytes() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (!std::filesystem::read_symlink(entry.path(), error).string().starts_with("socket:")) {
      continue;
    }
    int queued = 0;
    if (ioctl(std::stoi(entry.path().filename().string()), SIOCOUTQ, &queued) == 0) return queued;
  }
  return 0;
}

// Whether the thread `thread` of this process waits in poll: a request it sends is sent whole
// before it polls for the reply.
bool polling(pid_t thread) {
  long call = -1;
  std::ifstream(fmt::format("/proc/self/task/{}/syscall", thread)) >> call;
  return call == SYS_poll || call == SYS_ppoll;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kel_parsers::resqml;
  if (argc != 3) return 64;
  auto file = kel_parsers::open_regular_file(argv[2]);
  if (!file) return 65;
  // No bound that would end the reader from this side while the test runs.
  const detail::ReaderTimes unbounded{std::chrono::hours(24), {}};
  auto reader = detail::ReaderProcess::start(argv[1], file->descriptor(), "x.h5",
                                             std::uint64_t{256} << 20, unbounded);
  if (!reader) return 66;
  const hdf5_reader::ProbeAsk hang{hdf5_reader::ProbeAction::hang, 0, 0};
  std::atomic<pid_t> asking = 0;
  std::thread([&] {
    asking = gettid();
    (void)(*reader)->ask(hdf5_reader::Request::probe, std::as_bytes(std::span(&hang, 1)), "a");
  }).detach();
  // Sent whole, then read by the reader: it reads its socket no more.
  while (asking == 0 || !polling(asking)) std::this_thread::yield();
  while (unread_bytes() != 0) std::this_thread::yield();
  std::printf("%d\n", static_cast<int>((*reader)->pid()));
  std::fflush(stdout);
  for (;;) pause();
}
