// The memory this process can take: the system's figure, within the limits the user set on the
// process through the shell or through control groups.
#include "kel_parsers/lib/available_memory.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "kel_testing/sanitizers.hpp"
#include "kel_testing/temporary_directory.hpp"

namespace kel_parsers {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

TEST(AvailableMemory, KilobyteFieldsOfTheSystemsFiles) {
  const std::string meminfo =
      "MemTotal:       24682084 kB\n"
      "MemFree:        16000000 kB\n"
      "MemAvailableSoon:      1 kB\n"
      "MemAvailable:   19557580 kB\n"
      "Huge:99999999999999999999 kB\n"
      "VmSize:\t  123 kB";
  struct Case {
    std::string name;
    std::optional<std::uint64_t> bytes;
  };
  const Case cases[] = {
      {"MemAvailable", std::uint64_t{19557580} * 1024},
      {"MemTotal", std::uint64_t{24682084} * 1024},
      {"VmSize", 123 * 1024},
      {"Huge", std::nullopt},
      {"Cached", std::nullopt},
      {"Mem", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kilobyte_field(meminfo, c.name), c.bytes);
  }
}

// A system's files under a folder of the test's own, which stands for "/".
class SystemFiles {
 public:
  SystemFiles() : root_(*kel_testing::TemporaryDirectory::create("system")) {}
  void write(const std::string& file, const std::string& text) const {
    const auto path = root_.path() / file;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  const std::filesystem::path& root() const { return root_.path(); }

 private:
  kel_testing::TemporaryDirectory root_;
};

using Files = std::vector<std::pair<std::string, std::string>>;

Files joined(std::initializer_list<Files> parts) {
  Files all;
  for (const Files& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A cgroup v2 group: its cap, the memory it uses and what of that caches files, and the throttle
// its memory.high sets, "max" for none.
Files unified_group(const std::string& folder, const std::string& cap, std::uint64_t current,
                    std::uint64_t cached, const std::string& high = "max") {
  return {{folder + "/memory.max", cap + "\n"},
          {folder + "/memory.high", high + "\n"},
          {folder + "/memory.current", std::to_string(current) + "\n"},
          {folder + "/memory.stat", "anon " + std::to_string(current - cached) + "\nfile " +
                                        std::to_string(cached) + "\nactive_file " +
                                        std::to_string(cached / 4) + "\ninactive_file " +
                                        std::to_string(cached - cached / 4) + "\nshmem 0\n"}};
}

// A cgroup v1 group of the memory controller, with the statistics of what it and the groups below
// it cache, and the least limit of the groups above it.
Files controller_group(const std::string& folder, std::uint64_t limit, std::uint64_t usage,
                       std::uint64_t cached, std::uint64_t limit_above) {
  return {{folder + "/memory.limit_in_bytes", std::to_string(limit) + "\n"},
          {folder + "/memory.usage_in_bytes", std::to_string(usage) + "\n"},
          {folder + "/memory.stat",
           "cache " + std::to_string(cached) + "\nrss " + std::to_string(usage - cached) +
               "\nactive_file 0\ninactive_file 0\nhierarchical_memory_limit " +
               std::to_string(limit_above) + "\ntotal_cache " + std::to_string(cached) +
               "\ntotal_active_file " + std::to_string(cached / 2) + "\ntotal_inactive_file " +
               std::to_string(cached - cached / 2) + "\n"}};
}

// What the kernel shows for a v1 group without a limit: the most pages it counts, in bytes.
constexpr std::uint64_t kNoV1Limit = 9223372036854771712u;

// A mountinfo line of a control-group file system showing `group` at `point`.
std::string mount_line(const std::string& group, const std::string& point, bool unified) {
  return "35 31 0:32 " + group + " " + point + " rw,nosuid,nodev shared:9 - " +
         (unified ? "cgroup2 cgroup2 rw,nsdelegate\n" : "cgroup cgroup rw,memory\n");
}

const std::string kOtherMounts =
    "22 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n";

// Every figure the memory available is taken from, through the files that tell it: the system's
// own figure, and the caps of the control groups, cgroup v2 or v1, as mounted in a container or on
// a host, with what is missing or unreadable left out.
TEST(AvailableMemory, TheLeastOfTheSystemsFigureAndTheControlGroupsRoom) {
  const std::string meminfo = "MemTotal:       52428800 kB\nMemAvailable:   20971520 kB\n";
  const std::uint64_t system = 20 * kGiB;
  const std::string unified = kOtherMounts + mount_line("/", "/sys/fs/cgroup/unified", true);
  const std::string v1 = kOtherMounts + mount_line("/", "/sys/fs/cgroup/memory", false);
  struct Case {
    std::string name;
    std::string self_cgroup;
    std::string mountinfo;
    Files files;
    std::optional<std::uint64_t> available;
    std::string meminfo_text = "";
  };
  const Case cases[] = {
      {"the system's figure alone", "0::/\n", unified, {}, system},
      {"nothing told", "", "", {}, std::nullopt, "\n"},
      {"a system figure that is no number", "", "", {}, std::nullopt, "MemAvailable:   lots kB\n"},
      // cgroup v2: the cap of the process's own group, what it caches counted as free.
      {"v2 cap", "0::/user.slice/app.scope\n", unified,
       unified_group("sys/fs/cgroup/unified/user.slice/app.scope", std::to_string(4 * kGiB),
                     3 * kGiB, kGiB),
       2 * kGiB},
      {"v2 without a cap", "0::/user.slice/app.scope\n", unified,
       unified_group("sys/fs/cgroup/unified/user.slice/app.scope", "max", 3 * kGiB, kGiB), system},
      {"v2 throttle below its cap", "0::/user.slice/app.scope\n", unified,
       unified_group("sys/fs/cgroup/unified/user.slice/app.scope", std::to_string(4 * kGiB), kGiB,
                     0, std::to_string(3 * kGiB)),
       2 * kGiB},
      {"v2 cap above the process's group", "0::/capped.slice/loose.scope/tight\n", unified,
       joined({unified_group("sys/fs/cgroup/unified/capped.slice", std::to_string(8 * kGiB),
                             7 * kGiB, 0),
               unified_group("sys/fs/cgroup/unified/capped.slice/loose.scope",
                             std::to_string(16 * kGiB), 0, 0),
               unified_group("sys/fs/cgroup/unified/capped.slice/loose.scope/tight",
                             std::to_string(kGiB), 512 * kMiB, 0)}),
       512 * kMiB},
      {"v2 group using more than its cap", "0::/full.slice\n", unified,
       unified_group("sys/fs/cgroup/unified/full.slice", std::to_string(kGiB), 2 * kGiB, 0), 0},
      // A container's namespace: the mount shows the container's group as the hierarchy's top.
      {"v2 mounted from the process's group", "0::/\n",
       kOtherMounts + mount_line("/", "/sys/fs/cgroup", true),
       unified_group("sys/fs/cgroup", std::to_string(4 * kGiB), kGiB, 0), 3 * kGiB},
      {"v2 mounted from a group above the process's", "0::/docker/abc/worker\n",
       kOtherMounts + mount_line("/docker/abc", "/sys/fs/cgroup", true),
       joined({unified_group("sys/fs/cgroup", "max", 5 * kGiB, 0),
               unified_group("sys/fs/cgroup/worker", std::to_string(2 * kGiB), kGiB, 0)}),
       kGiB},
      {"v2 group outside what the mount shows", "0::/../user.slice/app.scope\n", unified,
       unified_group("sys/fs/cgroup/unified/user.slice/app.scope", std::to_string(kGiB), 0, 0),
       system},
      {"v2 mount point with a blank", "0::/app\n",
       kOtherMounts + mount_line("/", "/sys/fs/cgroup/with\\040blank", true),
       unified_group("sys/fs/cgroup/with blank/app", std::to_string(kGiB), 0, 0), kGiB},
      // cgroup v1's memory controller, as older container hosts use it.
      {"v1 cap", "5:cpu:/\n4:memory:/docker/abc\n0::/\n", v1,
       controller_group("sys/fs/cgroup/memory/docker/abc", 4 * kGiB, 3 * kGiB, kGiB, 4 * kGiB),
       2 * kGiB},
      {"v1 without a cap", "4:memory:/docker/abc\n", v1,
       controller_group("sys/fs/cgroup/memory/docker/abc", kNoV1Limit, 3 * kGiB, kGiB, kNoV1Limit),
       system},
      {"v1 cap of a group above, out of the container's sight", "4:memory:/docker/abc\n",
       kOtherMounts + mount_line("/docker/abc", "/sys/fs/cgroup/memory", false),
       controller_group("sys/fs/cgroup/memory", kNoV1Limit, 3 * kGiB, kGiB, 5 * kGiB), 3 * kGiB},
      {"v1 cap above the process's group", "4:memory:/docker/abc/worker\n", v1,
       joined({controller_group("sys/fs/cgroup/memory/docker", 6 * kGiB, 5 * kGiB, 0, 6 * kGiB),
               controller_group("sys/fs/cgroup/memory/docker/abc/worker", kNoV1Limit, kGiB, 0,
                                kNoV1Limit)}),
       kGiB},
      {"v1 controller shared with another", "3:cpu,memory:/x\n",
       kOtherMounts + "36 31 0:33 / /sys/fs/cgroup/cpu,memory rw - cgroup cgroup rw,cpu,memory\n",
       controller_group("sys/fs/cgroup/cpu,memory/x", 2 * kGiB, 0, 0, 2 * kGiB), 2 * kGiB},
      {"v1 and v2 together", "4:memory:/a\n0::/b\n",
       v1 + mount_line("/", "/sys/fs/cgroup/unified", true),
       joined({controller_group("sys/fs/cgroup/memory/a", 4 * kGiB, 0, 0, 4 * kGiB),
               unified_group("sys/fs/cgroup/unified/b", std::to_string(3 * kGiB), 0, 0)}),
       3 * kGiB},
      // What is missing or unreadable tells nothing.
      {"v1 group without its files", "4:memory:/docker/abc\n", v1, {}, system},
      {"v1 cap without a mount", "4:memory:/docker/abc\n", kOtherMounts,
       controller_group("sys/fs/cgroup/memory/docker/abc", kGiB, 0, 0, kGiB), system},
      {"v1 cap of another hierarchy's group", "4:memory:/a\n0::/\n", v1,
       controller_group("sys/fs/cgroup/memory/b", kGiB, 0, 0, kGiB), system},
      {"unreadable caps",
       "4:memory:/a\n0::/b\n",
       v1 + mount_line("/", "/sys/fs/cgroup/unified", true),
       {{"sys/fs/cgroup/memory/a/memory.limit_in_bytes", "12 GB\n"},
        {"sys/fs/cgroup/memory/a/memory.stat", "hierarchical_memory_limit\n"},
        {"sys/fs/cgroup/unified/b/memory.max", "-1\n"},
        {"sys/fs/cgroup/unified/b/memory.high", "\n"}},
       system},
      {"damaged lines",
       "memory\n4:memory\n::\n",
       "- cgroup cgroup memory\n35 31 - cgroup2\n",
       {},
       system},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SystemFiles files;
    files.write("proc/meminfo", c.meminfo_text.empty() ? meminfo : c.meminfo_text);
    if (!c.self_cgroup.empty()) files.write("proc/self/cgroup", c.self_cgroup);
    if (!c.mountinfo.empty()) files.write("proc/self/mountinfo", c.mountinfo);
    for (const auto& [file, text] : c.files) files.write(file, text);
    EXPECT_EQ(available_memory(files.root()), c.available);
  }
}

// Lowers the limit to `room` beyond what the process uses of it; then exits 0 when the memory
// available stays within that room, and 1, saying what it found, when it does not.
[[noreturn]] void exit_within_room(int resource, const char* used_field, std::uint64_t room) {
  std::ifstream in("/proc/self/status");
  const std::string status{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  rlimit limit{};
  ::getrlimit(resource, &limit);
  limit.rlim_cur = kilobyte_field(status, used_field).value_or(0) + room;
  ::setrlimit(resource, &limit);
  const auto available = available_memory();
  const bool within = available && *available <= room && *available > 0;
  if (!within) std::fputs(std::to_string(available.value_or(0)).c_str(), stderr);
  std::exit(within ? 0 : 1);
}

// A shell's `ulimit -v` or `ulimit -d`, set in a child so that this process keeps its own.
TEST(AvailableMemory, NoMoreThanTheProcessLimitsLeave) {
  if (kel_testing::kAddressSanitizer) {
    GTEST_SKIP() << "the address sanitizer maps more memory than such limits allow";
  }
  struct Case {
    int resource;
    const char* used_field;
  };
  for (const Case c : {Case{RLIMIT_AS, "VmSize"}, Case{RLIMIT_DATA, "VmData"}}) {
    SCOPED_TRACE(c.used_field);
    EXPECT_EXIT(exit_within_room(c.resource, c.used_field, 256 * kMiB),
                ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace kel_parsers
