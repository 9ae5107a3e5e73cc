// Resource limits through setrlimit, the filter through libseccomp.
//
// The filter is an allow list, found by tracing readers through real imports: whatever glibc, a
// library or a file makes the reader call beyond it fails with EPERM, which the library turns into
// an error of its own that names the file, never a silent success. Calls that take a descriptor are
// allowed on the reader's own descriptors only, and signals only to itself.
#include "confinement.hpp"

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <memory>

#include "kel_helper/sanitizers.hpp"
#include "reader_process/protocol.hpp"

namespace kel_parsers::reader_process::child {
namespace {

// Memory the reader maps or protects is never executable: no code of the file's can be placed.
scmp_arg_cmp not_executable() {
  return SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0);
}

int allow(scmp_filter_ctx filter, const AllowedCall& call) {
  const int added = seccomp_rule_add_array(
      filter, SCMP_ACT_ALLOW, call.call, static_cast<unsigned>(call.arguments.size()),
      call.arguments.empty() ? nullptr : call.arguments.data());
  return added < 0 ? -added : 0;
}

int install_filter(std::span<const AllowedCall> extra) {
  using Filter = std::unique_ptr<void, decltype(&seccomp_release)>;
  Filter filter(seccomp_init(SCMP_ACT_ERRNO(EPERM)), &seccomp_release);
  if (!filter) return ENOMEM;
  const auto self = static_cast<scmp_datum_t>(getpid());
  const std::initializer_list<AllowedCall> every_reader = {
      // Requests in, replies out; the sanitizers report on standard error.
      {SCMP_SYS(read), {first_is(kSocketDescriptor)}},
      {SCMP_SYS(write), {first_is(kSocketDescriptor)}},
      {SCMP_SYS(write), {first_is(STDERR_FILENO)}},
      {SCMP_SYS(close)},
      // Memory.
      {SCMP_SYS(brk)},
      {SCMP_SYS(mmap), {not_executable()}},
      {SCMP_SYS(mprotect), {not_executable()}},
      {SCMP_SYS(munmap)},
      {SCMP_SYS(mremap)},
      {SCMP_SYS(madvise)},
      // Locks and clocks.
      {SCMP_SYS(futex)},
      {SCMP_SYS(clock_gettime)},
      {SCMP_SYS(gettimeofday)},
      {SCMP_SYS(time)},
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
      {SCMP_SYS(exit)},
      {SCMP_SYS(exit_group)},
  };
  for (const std::span<const AllowedCall> calls :
       {std::span<const AllowedCall>(every_reader.begin(), every_reader.size()), extra}) {
    for (const AllowedCall& call : calls) {
      if (const int failed = allow(filter.get(), call); failed != 0) return failed;
    }
  }
  const int loaded = seccomp_load(filter.get());
  return loaded < 0 ? -loaded : 0;
}

int limit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit bound{soft, hard};
  return setrlimit(resource, &bound) == 0 ? 0 : errno;
}

int limit(int resource, rlim_t most) {
  return limit(resource, most, most);
}

// The reader may not raise a hard limit it was started with: it takes the lower of the two.
rlim_t within_started(int resource, rlim_t most) {
  rlimit started{};
  if (getrlimit(resource, &started) == 0 && started.rlim_max != RLIM_INFINITY) {
    return std::min(most, started.rlim_max);
  }
  return most;
}

int limit_address_space(std::uint64_t most_bytes) {
  return limit(RLIMIT_AS, within_started(RLIMIT_AS, static_cast<rlim_t>(most_bytes)));
}

// SIGXCPU at `seconds`, SIGKILL a second later.
int limit_processor_time(std::uint64_t seconds) {
  const auto soft = static_cast<rlim_t>(seconds);
  return limit(RLIMIT_CPU, within_started(RLIMIT_CPU, soft), within_started(RLIMIT_CPU, soft + 1));
}

}  // namespace

scmp_arg_cmp first_is(scmp_datum_t descriptor) {
  return SCMP_A0(SCMP_CMP_EQ, descriptor);
}

bool end_with_parent(long parent) {
  return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == static_cast<pid_t>(parent);
}

int confine(const ChildLimits& limits, std::span<const AllowedCall> extra, bool filtered) {
  if (prctl(PR_SET_DUMPABLE, 0) != 0) return errno;
  // A write past the size limit would otherwise end the reader by SIGXFSZ.
  if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) return errno;
  for (const int failed :
       {limit(RLIMIT_CORE, 0), limit(RLIMIT_FSIZE, 0),
        limit(RLIMIT_NOFILE, static_cast<rlim_t>(std::max(limits.most_descriptors, 0)))}) {
    if (failed != 0) return failed;
  }
  if (!kel_helper::kAddressSanitizer) {
    if (const int failed = limit_address_space(limits.memory_bytes); failed != 0) return failed;
  }
  if (limits.processor_seconds > 0) {
    if (const int failed = limit_processor_time(limits.processor_seconds); failed != 0) {
      return failed;
    }
  }
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  return filtered ? install_filter(extra) : 0;
}

}  // namespace kel_parsers::reader_process::child
