// The memory this process can take: the system's figure, within the limits the user set on the
// process through the shell or through control groups.
#include "kel_parsers/lib/available_memory.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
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

// A cgroup v2 hierarchy in a folder: each group with its cap, what it uses and what of that is
// cached files.
class GroupTree {
 public:
  GroupTree() : root_(*kel_testing::TemporaryDirectory::create("cgroups")) {}
  void add(const std::string& group, const std::string& cap, std::uint64_t current,
           std::uint64_t cached) const {
    const auto folder = root_.path() / group;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "memory.max") << cap << "\n";
    std::ofstream(folder / "memory.current") << current << "\n";
    std::ofstream(folder / "memory.stat")
        << "anon " << current - cached << "\nfile " << cached << "\nfile_mapped 0\n";
  }
  const std::filesystem::path& path() const { return root_.path(); }

 private:
  kel_testing::TemporaryDirectory root_;
};

TEST(AvailableMemory, TheLeastRoomUnderTheCapsOfTheControlGroupAndThoseAboveIt) {
  const GroupTree tree;
  tree.add("user.slice", "max", 6 * kGiB, kGiB);
  tree.add("user.slice/app.scope", std::to_string(4 * kGiB), 3 * kGiB, kGiB);
  tree.add("user.slice/app.scope/tight", std::to_string(kGiB), 512 * kMiB, 0);
  tree.add("capped.slice", std::to_string(8 * kGiB), 7 * kGiB, 0);
  tree.add("capped.slice/loose.scope", std::to_string(16 * kGiB), 0, 0);
  tree.add("full.slice", std::to_string(kGiB), 2 * kGiB, 0);
  struct Case {
    std::string self_cgroup;
    std::optional<std::uint64_t> room;
  };
  const Case cases[] = {
      // Its own cap, with what the group has cached counted as free.
      {"0::/user.slice/app.scope\n", 2 * kGiB},
      {"0::/user.slice/app.scope/tight\n", 512 * kMiB},
      // A cap above the process's own group.
      {"0::/capped.slice/loose.scope\n", kGiB},
      {"0::/full.slice\n", 0},
      {"0::/user.slice\n", std::nullopt},
      {"0::/\n", std::nullopt},
      // Only the older hierarchies, or a group outside this process's view.
      {"4:memory:/user.slice/app.scope\n", std::nullopt},
      {"0::/../user.slice/app.scope\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.self_cgroup);
    EXPECT_EQ(control_group_room(tree.path(), c.self_cgroup), c.room);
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
