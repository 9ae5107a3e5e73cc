// Swapping names under a reader, and taking openat2 away.
#include "kel_testing/name_swaps.hpp"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <iterator>

namespace kel_testing {

// A background thread walks the swaps until stop_ is set, pointing each name first at `outside` by
// symbolic link, then at `inside` by hard link, or removing the name when there is no `inside`.
// New entries are made under a spare name and renamed over the target, so a reader meets the old
// entry or the new one, not a half-made one. Separately, refuse_openat2 makes openat2 fail for the
// calling thread.
NameSwapper::NameSwapper(std::filesystem::path folder, std::vector<NameSwap> swaps)
    : swapping_([this, folder = std::move(folder), swaps = std::move(swaps)] {
        const std::string link = (folder / ".swap-link").string();
        const std::string copy = (folder / ".swap-copy").string();
        while (!stop_.load()) {
          for (const NameSwap& swap : swaps) {
            const std::string name = (folder / swap.name).string();
            if (::symlink(swap.outside.c_str(), link.c_str()) == 0) {
              (void)::rename(link.c_str(), name.c_str());
            }
            if (!swap.inside) {
              (void)::unlink(name.c_str());
            } else if (::link(swap.inside->c_str(), copy.c_str()) == 0) {
              (void)::rename(copy.c_str(), name.c_str());
            }
          }
          rounds_.fetch_add(1);
        }
      }) {}

NameSwapper::~NameSwapper() {
  stop_.store(true);
}

bool refuse_openat2() {
  // The jump falls through to the EPERM return when the call number matches, and skips that one
  // instruction to the allow return otherwise.
  sock_filter refuse[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(refuse)), refuse};
  // Without no_new_privs the kernel refuses a filter from an unprivileged process. Neither setting
  // can be undone.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace kel_testing
