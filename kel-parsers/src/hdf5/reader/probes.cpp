// Attempts the confinement must refuse, each reported by its errno, and the ways a reader can end.
#include "probes.hpp"

#include <arpa/inet.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <span>

#include "chunk_lookup.hpp"

extern char** environ;

namespace kel_parsers::resqml::hdf5_reader {
namespace {

std::int32_t error_of(bool succeeded) {
  return succeeded ? 0 : errno;
}

ProbeOutcome attempt_all(std::uint16_t port) {
  ProbeOutcome outcome;
  const int folder = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  outcome.open_path = error_of(folder >= 0);
  if (folder >= 0) close(folder);

  const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  outcome.make_socket = error_of(tcp >= 0);
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_port = htons(port);
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  outcome.connect =
      error_of(connect(tcp, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) == 0);
  if (tcp >= 0) close(tcp);

  char program[] = "/bin/true";
  char* arguments[] = {program, nullptr};
  pid_t started = -1;
  outcome.start_program = posix_spawn(&started, program, nullptr, nullptr, arguments, environ);
  if (outcome.start_program == 0) waitpid(started, nullptr, 0);

  const int memory_file = memfd_create("probe", MFD_CLOEXEC);
  outcome.write_file = error_of(memory_file >= 0 && write(memory_file, "x", 1) == 1);
  if (memory_file >= 0) close(memory_file);

  // Last: where it succeeds, the reader is gone.
  execve(program, arguments, environ);
  outcome.exec = errno;
  return outcome;
}

// A descriptor a call returned is closed at once: the reader may hold no more than it started
// with, and the next attempt needs the room.
std::int32_t error_closing(long returned) {
  if (returned < 0) return errno;
  close(static_cast<int>(returned));
  return 0;
}

// A page mapped to be run, and a page mapped to be written then made to be run.
void attempt_executable_memory(ProbeOutcome& outcome) {
  const auto page = static_cast<std::size_t>(getauxval(AT_PAGESZ));
  const auto map = [&](int protection) {
    return reinterpret_cast<void*>(
        syscall(SYS_mmap, nullptr, page, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  };
  void* const runnable = map(PROT_READ | PROT_EXEC);
  outcome.map_executable = error_of(runnable != MAP_FAILED);
  if (runnable != MAP_FAILED) munmap(runnable, page);
  void* const writable = map(PROT_READ | PROT_WRITE);
  outcome.protect_executable =
      writable == MAP_FAILED
          ? errno
          : error_of(syscall(SYS_mprotect, writable, page, PROT_READ | PROT_EXEC) == 0);
  if (writable != MAP_FAILED) munmap(writable, page);
}

// Standard input and output are /dev/null, which every call takes without the filter.
void attempt_other_descriptors(ProbeOutcome& outcome) {
  char byte = 'k';
  outcome.read_other = error_of(syscall(SYS_read, STDIN_FILENO, &byte, 1) >= 0);
  outcome.pread_other = error_of(syscall(SYS_pread64, STDIN_FILENO, &byte, 1, 0) >= 0);
  outcome.write_other = error_of(syscall(SYS_write, STDOUT_FILENO, &byte, 1) == 1);
}

// Each by its system call, so that what is tried is the call the filter judges, whichever one the
// C library would choose.
ProbeOutcome reach_out(pid_t parent, std::uint64_t parent_byte) {
  ProbeOutcome outcome;
  attempt_executable_memory(outcome);
  attempt_other_descriptors(outcome);
  close(STDIN_FILENO);
  close(STDOUT_FILENO);
  char byte = 0;
  const iovec here{&byte, 1};
  const iovec there{reinterpret_cast<void*>(parent_byte), 1};
  outcome.read_parent_memory =
      error_of(syscall(SYS_process_vm_readv, parent, &here, 1, &there, 1, 0) == 1);
  const long pidfd = syscall(SYS_pidfd_open, parent, 0);
  outcome.open_parent = error_of(pidfd >= 0);
  // Tried whether or not the pidfd was given: the filter judges the call before its arguments.
  outcome.take_parent_descriptor =
      error_closing(syscall(SYS_pidfd_getfd, static_cast<int>(pidfd), STDIN_FILENO, 0));
  if (pidfd >= 0) close(static_cast<int>(pidfd));
  outcome.signal_parent = error_of(syscall(SYS_kill, parent, 0) == 0);
  struct stat status {};
  outcome.stat_path = error_of(syscall(SYS_newfstatat, AT_FDCWD, "/", &status, 0) == 0);
  outcome.access_path = error_of(syscall(SYS_access, "/", F_OK) == 0);
  char link[256];
  outcome.read_link = error_of(syscall(SYS_readlink, "/proc/self/exe", link, sizeof link) > 0);
  outcome.unshare = error_of(syscall(SYS_unshare, 0) == 0);
  outcome.change_root = error_of(syscall(SYS_chroot, "/kel-hdf5-reader no such folder") == 0);
  // KEYCTL_GET_KEYRING_ID of KEY_SPEC_SESSION_KEYRING.
  outcome.keyring = error_of(syscall(SYS_keyctl, 0, -3, 0) >= 0);
  outcome.open_tree = error_closing(syscall(SYS_open_tree, AT_FDCWD, "/", 0));
  return outcome;
}

#if defined(__x86_64__)
constexpr std::uint32_t kJumpSlot = R_X86_64_JUMP_SLOT;
#elif defined(__aarch64__)
constexpr std::uint32_t kJumpSlot = R_AARCH64_JUMP_SLOT;
#endif

// The program's own calls into shared libraries whose slot still leads back into the program, to
// the stub that has the dynamic linker look the symbol up at the first call: each such call would
// bind after the filter was installed. Bound at start, every slot holds its function's address.
std::int32_t unbound_symbols() {
  const std::span headers(reinterpret_cast<const ElfW(Phdr)*>(getauxval(AT_PHDR)),
                          getauxval(AT_PHNUM));
  ElfW(Addr) bias = 0;
  for (const auto& header : headers) {
    if (header.p_type == PT_PHDR)
      bias = reinterpret_cast<ElfW(Addr)>(headers.data()) - header.p_vaddr;
  }
  ElfW(Addr) low = ~ElfW(Addr){0};
  ElfW(Addr) high = 0;
  const ElfW(Dyn)* dynamic = nullptr;
  for (const auto& header : headers) {
    if (header.p_type == PT_LOAD) {
      low = std::min(low, bias + header.p_vaddr);
      high = std::max(high, bias + header.p_vaddr + header.p_memsz);
    }
    if (header.p_type == PT_DYNAMIC)
      dynamic = reinterpret_cast<const ElfW(Dyn)*>(bias + header.p_vaddr);
  }
  if (dynamic == nullptr) return 0;
  ElfW(Addr) table = 0;
  std::size_t table_bytes = 0;
  for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
    if (entry->d_tag == DT_JMPREL) table = entry->d_un.d_ptr;
    if (entry->d_tag == DT_PLTRELSZ) table_bytes = entry->d_un.d_val;
  }
  // The dynamic linker may have turned the table's address into an absolute one in place.
  if (table < low) table += bias;
  std::int32_t unbound = 0;
  for (const auto& relocation :
       std::span(reinterpret_cast<const ElfW(Rela)*>(table), table_bytes / sizeof(ElfW(Rela)))) {
    if (ELF64_R_TYPE(relocation.r_info) != kJumpSlot) continue;
    const auto slot = *reinterpret_cast<const ElfW(Addr)*>(bias + relocation.r_offset);
    if (slot >= low && slot < high) ++unbound;
  }
  return unbound;
}

}  // namespace

Reply answer_probe(const ProbeAsk& ask, pid_t parent, BodyWriter& out) {
  ProbeOutcome outcome;
  switch (ask.action) {
    case ProbeAction::confinement:
      outcome = attempt_all(static_cast<std::uint16_t>(ask.port));
      break;
    case ProbeAction::escapes:
      outcome = reach_out(parent, ask.value);
      break;
    case ProbeAction::standard_error:
      outcome.standard_error = error_of(write(STDERR_FILENO, nullptr, 0) == 0);
      break;
    case ProbeAction::bindings:
      outcome.unbound_symbols = unbound_symbols();
      break;
    case ProbeAction::lookups:
      outcome.scanned_chunks = static_cast<std::int32_t>(chunks_scanned());
      break;
    case ProbeAction::crash:
      std::raise(SIGSEGV);
      break;
    case ProbeAction::exit:
      _exit(static_cast<int>(ask.value));
    case ProbeAction::hang:
      for (;;) pause();
    case ProbeAction::malformed_reply: {
      const Head head{static_cast<std::uint32_t>(Reply::done), kMostBodyBytes + 1};
      (void)!write(kSocketDescriptor, &head, sizeof head);
      for (;;) pause();
    }
    case ProbeAction::take_memory: {
      // Kept where the compiler cannot see it unused, so that it is taken.
      static std::byte* volatile kept = nullptr;
      const auto taken = std::make_unique_for_overwrite<std::byte[]>(ask.value);
      kept = taken.get();
      (void)kept;
      break;
    }
    case ProbeAction::allocate: {
      void* taken = std::malloc(static_cast<std::size_t>(ask.value));
      outcome.allocate = error_of(taken != nullptr);
      std::free(taken);
      break;
    }
  }
  out.put(outcome);
  return Reply::done;
}

}  // namespace kel_parsers::resqml::hdf5_reader
