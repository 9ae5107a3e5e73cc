// Resource limits through setrlimit, the filter through libseccomp.
#include "confinement.hpp"

#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <memory>

#include "reader_protocol.hpp"

namespace kel_parsers::resqml::hdf5_reader {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// Restricts the calling process for good. end_with_parent ties its life to the parent; confine
// sets resource limits, gives up new privileges and loads the system call filter last. The filter
// allows by default and refuses the calls in the four lists below, so a call on no list goes
// through. confine returns 0 or the errno of a failure, and steps already taken stay in force.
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

// The system calls the filter refuses outright, by what they would let the reader do.
constexpr std::array kOpeningAPath = {
    SCMP_SYS(open),
    SCMP_SYS(openat),
    SCMP_SYS(openat2),
    SCMP_SYS(creat),
    SCMP_SYS(open_by_handle_at),
    SCMP_SYS(name_to_handle_at),
    // Its rings open files without any of the calls above.
    SCMP_SYS(io_uring_setup),
};
// read and write are on no list, so a socket that is already open keeps working.
constexpr std::array kUsingASocket = {
    SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind),
    SCMP_SYS(listen), SCMP_SYS(accept),     SCMP_SYS(accept4),
};
constexpr std::array kStartingAProgram = {
    SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(fork),
    SCMP_SYS(vfork),  SCMP_SYS(ptrace),   SCMP_SYS(process_vm_writev),
};
// Plain write is left out because replies are written with it; the file size limit of zero in
// confine covers writes to regular files.
constexpr std::array kChangingFiles = {
    SCMP_SYS(pwrite64),  SCMP_SYS(pwritev),   SCMP_SYS(pwritev2),        SCMP_SYS(truncate),
    SCMP_SYS(ftruncate), SCMP_SYS(fallocate), SCMP_SYS(copy_file_range), SCMP_SYS(memfd_create),
    SCMP_SYS(rename),    SCMP_SYS(renameat),  SCMP_SYS(renameat2),       SCMP_SYS(unlink),
    SCMP_SYS(unlinkat),  SCMP_SYS(link),      SCMP_SYS(linkat),          SCMP_SYS(symlink),
    SCMP_SYS(symlinkat), SCMP_SYS(mkdir),     SCMP_SYS(mkdirat),         SCMP_SYS(rmdir),
    SCMP_SYS(mknod),     SCMP_SYS(mknodat),   SCMP_SYS(chmod),           SCMP_SYS(fchmod),
    SCMP_SYS(fchmodat),  SCMP_SYS(chown),     SCMP_SYS(fchown),          SCMP_SYS(fchownat),
    SCMP_SYS(lchown),
};

using Filter = std::unique_ptr<void, decltype(&seccomp_release)>;

// The final 0 is the number of argument conditions, so a call is refused whatever its arguments.
// libseccomp returns negative errnos; they are turned positive here.
template <std::size_t N>
int refuse_all(const Filter& filter, const std::array<int, N>& calls) {
  for (const int call : calls) {
    if (const int added = seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(EPERM), call, 0);
        added < 0) {
      return -added;
    }
  }
  return 0;
}

int install_filter() {
  Filter filter(seccomp_init(SCMP_ACT_ALLOW), &seccomp_release);
  if (!filter) return ENOMEM;
  // The braced list is built in full first, so all four sets are added before any result is
  // checked.
  for (const int failed :
       {refuse_all(filter, kOpeningAPath), refuse_all(filter, kUsingASocket),
        refuse_all(filter, kStartingAProgram), refuse_all(filter, kChangingFiles)}) {
    if (failed != 0) return failed;
  }
  // New processes, but not threads; clone3 passes its flags in memory a filter cannot read, and
  // the C library falls back on clone where it is missing.
  if (const int added = seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                                         SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0));
      added < 0) {
    return -added;
  }
  if (const int added = seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
      added < 0) {
    return -added;
  }
  // The kernel keeps its own copy, so releasing the filter on return does not lift it.
  const int loaded = seccomp_load(filter.get());
  return loaded < 0 ? -loaded : 0;
}

// Sets the soft and the hard limit together, so an unprivileged process cannot raise it again.
int limit(int resource, rlim_t most) {
  const rlimit bound{most, most};
  return setrlimit(resource, &bound) == 0 ? 0 : errno;
}

}  // namespace

bool end_with_parent(long parent) {
  // The order matters: a parent that died before the prctl call sends no signal, but getppid then
  // no longer matches.
  return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == static_cast<pid_t>(parent);
}

int confine(std::uint64_t most_memory_bytes) {
  // Also keeps other unprivileged processes from attaching to this one.
  if (prctl(PR_SET_DUMPABLE, 0) != 0) return errno;
  // A write past the size limit would otherwise end the reader by SIGXFSZ.
  if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) return errno;
  // The descriptor limit bounds numbers, not a count: new descriptors must be below
  // kFirstFreeDescriptor, while those already open stay usable.
  for (const int failed : {limit(RLIMIT_CORE, 0), limit(RLIMIT_FSIZE, 0),
                           limit(RLIMIT_NOFILE, kFirstFreeDescriptor)}) {
    if (failed != 0) return failed;
  }
  // AddressSanitizer reserves far more address space than it uses, so this limit would break such
  // builds.
  if (!kSanitizedAddresses) {
    if (const int failed = limit(RLIMIT_AS, most_memory_bytes); failed != 0) return failed;
  }
  // Without privileges, the kernel accepts a filter only after this is set.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
  return install_filter();
}

}  // namespace kel_parsers::resqml::hdf5_reader
