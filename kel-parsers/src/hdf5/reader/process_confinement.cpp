// Resource limits through setrlimit, the filter through libseccomp.
//
// The filter is an allow list, found by tracing the reader through real imports: whatever glibc,
// the library or a file makes the reader call beyond it fails with EPERM, which the library turns
// into an error of its own that names the file, never a silent success. Calls that take a
// descriptor are allowed on the reader's own descriptors only, and signals only to itself.
#include "process_confinement.hpp"

#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <memory>

#include "reader_protocol.hpp"

namespace kel_parsers::resqml::hdf5_reader {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedAddresses = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedAddresses = true;
#else
constexpr bool kSanitizedAddresses = false;
#endif
#else
constexpr bool kSanitizedAddresses = false;
#endif

// One system call the filter lets through, where its arguments pass every comparison.
struct Allowed {
  int call;
  std::initializer_list<scmp_arg_cmp> arguments = {};
};

scmp_arg_cmp first_is(scmp_datum_t value) {
  return SCMP_A0(SCMP_CMP_EQ, value);
}

// Memory the reader maps or protects is never executable: no code of the file's can be placed.
scmp_arg_cmp not_executable() {
  return SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0);
}

int install_filter() {
  using Filter = std::unique_ptr<void, decltype(&seccomp_release)>;
  Filter filter(seccomp_init(SCMP_ACT_ERRNO(EPERM)), &seccomp_release);
  if (!filter) return ENOMEM;
  const auto self = static_cast<scmp_datum_t>(getpid());
  const std::initializer_list<Allowed> allowed = {
      // Requests in, replies out; the sanitizers report on standard error.
      {SCMP_SYS(read), {first_is(kSocketDescriptor)}},
      {SCMP_SYS(write), {first_is(kSocketDescriptor)}},
      {SCMP_SYS(write), {first_is(STDERR_FILENO)}},
      // The file, through the library's driver; fstat rather than newfstatat, which takes a path
      // that, absolute, would ignore the descriptor.
      {SCMP_SYS(pread64), {first_is(kFileDescriptor)}},
      {SCMP_SYS(fstat), {first_is(kFileDescriptor)}},
      {SCMP_SYS(lseek), {first_is(kFileDescriptor)}},
      {SCMP_SYS(close)},
      // Memory.
      {SCMP_SYS(brk)},
      {SCMP_SYS(mmap), {not_executable()}},
      {SCMP_SYS(mprotect), {not_executable()}},
      {SCMP_SYS(munmap)},
      {SCMP_SYS(mremap)},
      {SCMP_SYS(madvise)},
      // The library's locks, clocks, and the folder it names its file against.
      {SCMP_SYS(futex)},
      {SCMP_SYS(clock_gettime)},
      {SCMP_SYS(gettimeofday)},
      {SCMP_SYS(time)},
      {SCMP_SYS(getcwd)},
      // Signals, to itself only: abort and raise, and returning from a handler.
      {SCMP_SYS(getpid)},
      {SCMP_SYS(gettid)},
      {SCMP_SYS(kill), {first_is(self)}},
      {SCMP_SYS(tgkill), {first_is(self)}},
      {SCMP_SYS(tkill), {first_is(self)}},
      {SCMP_SYS(rt_sigprocmask)},
      {SCMP_SYS(rt_sigaction)},
      {SCMP_SYS(rt_sigreturn)},
      {SCMP_SYS(sigaltstack)},
      {SCMP_SYS(restart_syscall)},
      {SCMP_SYS(sched_yield)},
#ifdef KQ_HDF5_READER_PROBES
      // The test build's reader that never replies waits.
      {SCMP_SYS(pause)},
#endif
      {SCMP_SYS(exit)},
      {SCMP_SYS(exit_group)},
  };
  for (const Allowed& call : allowed) {
    if (const int added = seccomp_rule_add_array(
            filter.get(), SCMP_ACT_ALLOW, call.call, static_cast<unsigned>(call.arguments.size()),
            call.arguments.size() == 0 ? nullptr : call.arguments.begin());
        added < 0) {
      return -added;
    }
  }
  const int loaded = seccomp_load(filter.get());
  return loaded < 0 ? -loaded : 0;
}

int limit(int resource, rlim_t most) {
  const rlimit bound{most, most};
  return setrlimit(resource, &bound) == 0 ? 0 : errno;
}

// The reader may not raise a hard limit it was started with: it takes the lower of the two.
int limit_address_space(std::uint64_t most_bytes) {
  rlimit started{};
  if (getrlimit(RLIMIT_AS, &started) != 0) return errno;
  rlim_t most = static_cast<rlim_t>(most_bytes);
  if (started.rlim_max != RLIM_INFINITY && started.rlim_max < most) most = started.rlim_max;
  return limit(RLIMIT_AS, most);
}

}  // namespace

bool end_with_parent(long parent) {
  return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == static_cast<pid_t>(parent);
}

int confine(std::uint64_t most_memory_bytes, bool filtered) {
  if (prctl(PR_SET_DUMPABLE, 0) != 0) return errno;
  // A write past the size limit would otherwise end the reader by SIGXFSZ.
  if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) return errno;
  for (const int failed : {limit(RLIMIT_CORE, 0), limit(RLIMIT_FSIZE, 0),
                           limit(RLIMIT_NOFILE, kFirstFreeDescriptor)}) {
    if (failed != 0) return failed;
  }
  if (!kSanitizedAddresses) {
    if (const int failed = limit_address_space(most_memory_bytes); failed != 0) return failed;
  }
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  return filtered ? install_filter() : 0;
}

}  // namespace kel_parsers::resqml::hdf5_reader
