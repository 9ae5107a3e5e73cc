// A voxet larger than its band limit goes through a temporary file: in TMPDIR, gone when the
// import ends, and a folder that cannot hold it, or a file-size limit below its size, ends the
// import with the reader's own error before any value is handed on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "kel_parsers/segy/segy.hpp"
#include "kel_parsers/segy/segy_import.hpp"
#include "kel_parsers/segy/voxet_band_limit.hpp"
#include "segy_files.hpp"

namespace kel_parsers::segy {
namespace {

// Points TMPDIR at another folder while it lives.
class TemporaryFolderSetting {
 public:
  explicit TemporaryFolderSetting(const std::filesystem::path& folder) {
    if (const char* before = std::getenv("TMPDIR")) before_ = before;
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  TemporaryFolderSetting(const TemporaryFolderSetting&) = delete;
  TemporaryFolderSetting& operator=(const TemporaryFolderSetting&) = delete;
  ~TemporaryFolderSetting() {
    if (before_) {
      ::setenv("TMPDIR", before_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  std::optional<std::string> before_;
};

// Lowers the size of the files this process may write while it lives, as a full disk would stop
// the temporary file: writes beyond it fail with EFBIG instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    signal_before_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = before_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    ::signal(SIGXFSZ, signal_before_);
  }

 private:
  rlimit before_{};
  sighandler_t signal_before_ = SIG_DFL;
};

// With the band limit that the memory available gives, or one set by hand.
std::expected<kel_geometry::SubdividedGeometry, kel_geometry::ErrorReport> import_voxet(
    const testing::SegyFolder& folder, const std::string& name,
    std::optional<std::size_t> band_bytes) {
  return read_into_target(InMemoryTarget{}, [&](const CollectionOpener& open) {
    if (!band_bytes) return import_segy_voxet(folder.path(), name, std::nullopt, open);
    return import_segy_voxet_with_band_limit(folder.path(), name, std::nullopt, open, *band_bytes);
  });
}

const kel_geometry::NumericColumn<float>& voxet_values(
    const kel_geometry::SubdividedGeometry& geometry) {
  return std::get<kel_geometry::NumericColumn<float>>(
      std::get<kel_geometry::Voxet>(geometry.parts.at(0).kind).header.properties.at(0).data);
}

// 6 x 8 traces of 30 samples, one missing: 47 traces of 30 layers, 5,640 bytes of layers.
std::string write_survey(const testing::SegyFolder& folder) {
  testing::SegyFixture fixture;
  fixture.file.traces = testing::survey(100, 6, 200, 8, 30);
  fixture.file.traces.erase(fixture.file.traces.begin() + 9);
  return folder.write("survey.sgy", testing::write_fixture(fixture));
}
constexpr std::size_t kOneLayer = 6 * 8 * sizeof(float);

TEST(SegyVoxetTemporaryFile, HoldsTheLayersInTmpdirAndEndsAsTheImportEnds) {
  const testing::SegyFolder files;
  const auto name = write_survey(files);
  const auto in_memory = import_voxet(files, name, std::nullopt);
  ASSERT_TRUE(in_memory.has_value()) << in_memory.error().text();
  const std::string room = "5640 bytes";

  struct Case {
    std::string name;
    std::string tmpdir;  // inside the test's own folder
    rlim_t file_size_limit;
    // Empty: the import succeeds. The folder stands for the test's temporary folder.
    std::string error;
  };
  const Case cases[] = {
      {"room enough", "tmp", RLIM_INFINITY, ""},
      {"a file-size limit below its size", "tmp", 4096,
       "A temporary file of " + room +
           " would pass the file-size limit of 4096 bytes set on this program (a shell's "
           "`ulimit -f`): raise that limit and start the program again; a TMPDIR elsewhere does "
           "not help."},
      {"no such folder", "missing", RLIM_INFINITY,
       "Could not create a temporary file in {folder}: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::SegyFolder scratch;
    const auto tmpdir = scratch.path() / c.tmpdir;
    if (c.tmpdir == "tmp") std::filesystem::create_directory(tmpdir);
    const auto spilled = [&] {
      const TemporaryFolderSetting setting(tmpdir);
      const FileSizeLimit limit(c.file_size_limit);
      return import_voxet(files, name, kOneLayer);
    }();
    if (c.error.empty()) {
      ASSERT_TRUE(spilled.has_value()) << spilled.error().text();
      EXPECT_EQ(voxet_values(*spilled).values, voxet_values(*in_memory).values);
      EXPECT_EQ(voxet_values(*spilled).missing, voxet_values(*in_memory).missing);
    } else {
      ASSERT_FALSE(spilled.has_value());
      std::string expected = c.error;
      if (const auto folder = expected.find("{folder}"); folder != std::string::npos) {
        expected.replace(folder, 8, tmpdir.string());
      }
      EXPECT_EQ(spilled.error().text(), expected);
    }
    if (std::filesystem::exists(tmpdir)) {
      EXPECT_TRUE(std::filesystem::is_empty(tmpdir));
    }
  }
}

// A shell's file-size limit (`ulimit -f`) below the temporary file's size, with the system's own
// answer to a write past it, which ends the process: the import says which limit to raise
// instead, before it writes a byte.
TEST(SegyVoxetTemporaryFile, AFileSizeLimitBelowItsSizeIsALimitToRaise) {
  const testing::SegyFolder files;
  const auto name = write_survey(files);
  const testing::SegyFolder scratch;
  const std::string expected =
      "A temporary file of 5640 bytes would pass the file-size limit of 4096 bytes set on this "
      "program (a shell's `ulimit -f`): raise that limit and start the program again; a TMPDIR "
      "elsewhere does not help.";
  EXPECT_EXIT(
      {
        const TemporaryFolderSetting setting(scratch.path());
        ::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto spilled = import_voxet(files, name, kOneLayer);
        const std::string text = spilled ? "imported" : spilled.error().text();
        if (text != expected) std::fputs(text.c_str(), stderr);
        std::exit(text == expected ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// Without a limit set by hand, a cube is held whole only where it takes at most 2 GiB and it and
// its file take at most half of the memory available; otherwise it goes through the temporary file
// in bands of 512 MiB, or larger ones for a cube so large that smaller bands would read the
// temporary file in runs under 32 MiB.
TEST(SegyVoxetTemporaryFile, TheBandLimitFollowsTheMemoryAvailableAndTheCubesSize) {
  struct Case {
    std::optional<std::uint64_t> available;
    VoxetBytes voxet;
    std::uint64_t band;
  };
  const Case cases[] = {
      // Held whole: at most 2 GiB, cube and file within half of the memory available, the cube
      // within all but 1 GiB of it.
      {18 * kGiB, {2 * kGiB, 2 * kGiB + 128 * kMiB}, 2 * kGiB},
      {6 * kGiB, {kGiB, 2 * kGiB}, kGiB},
      {24 * kGiB, {2 * kGiB, 10 * kGiB}, 2 * kGiB},
      {2 * kGiB, {256 * kMiB, 272 * kMiB}, 256 * kMiB},
      // Through the temporary file: larger than 2 GiB however much memory there is.
      {18 * kGiB, {2 * kGiB + 4 * kMiB, 2 * kGiB + 128 * kMiB}, 512 * kMiB},
      {64 * kGiB, {4 * kGiB, 4 * kGiB + 256 * kMiB}, 512 * kMiB},
      // Through the temporary file: the file would lose its pages, or the cube takes more than
      // all but 1 GiB.
      {6 * kGiB, {kGiB, 2 * kGiB + kMiB}, 512 * kMiB},
      {24 * kGiB, {2 * kGiB, 10 * kGiB + kMiB}, 512 * kMiB},
      {2 * kGiB, {kGiB, kGiB}, 512 * kMiB},
      {1280 * kMiB, {300 * kMiB, 100 * kMiB}, 256 * kMiB},
      // Bands of 32 GiB / 1 GiB = 32 slices of 32 MiB in each of 32 bricks.
      {64 * kGiB, {32 * kGiB, 34 * kGiB}, kGiB},
      {64 * kGiB, {128 * kGiB, 136 * kGiB}, 2 * kGiB},
      // Never more than half of the memory available nor all but 1 GiB, never less than 64 MiB.
      {2 * kGiB, {128 * kGiB, 136 * kGiB}, kGiB},
      {1100 * kMiB, {100 * kMiB, 110 * kMiB}, 76 * kMiB},
      {0, {kMiB, kMiB}, 64 * kMiB},
      {std::nullopt, {kMiB, kMiB}, 512 * kMiB},
      {std::nullopt, {8 * kGiB, 8 * kGiB}, 512 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.available.value_or(0) << " available, " << c.voxet.layers
                                      << " of layers, " << c.voxet.file << " of file");
    EXPECT_EQ(voxet_band_bytes_for(c.available, c.voxet), c.band);
  }
  // However little of it there is, a few layers fit without a temporary file to hold them.
  const testing::SegyFolder files;
  const auto name = write_survey(files);
  const testing::SegyFolder scratch;
  const TemporaryFolderSetting setting(scratch.path() / "missing");
  const auto imported = import_voxet(files, name, std::nullopt);
  EXPECT_TRUE(imported.has_value()) << imported.error().text();
}

// The default limit takes the memory available from the system's own figure and from the caps of
// the program's control groups, cgroup v1 or v2: a container capped at 4 GiB on a host with 50 GiB
// to spare spills a 1.5 GiB cube that the host would hold whole. Each row's figure differs from
// what a machine with a few GiB to spare would give, so that a limit read elsewhere fails it.
TEST(SegyVoxetTemporaryFile, TheDefaultLimitTakesTheSystemsFigureAndTheControlGroupsCap) {
  enum class Cap { None, V1, V2 };
  struct Case {
    std::string name;
    std::uint64_t mem_available;
    Cap cap;
    VoxetBytes voxet;
    std::uint64_t band;
  };
  const VoxetBytes one_and_a_half_gib{1536 * kMiB, 1636 * kMiB};
  const Case cases[] = {
      // All but 1 GiB of 1,100 MiB.
      {"the system's figure", 1100 * kMiB, Cap::None, {300 * kMiB, 310 * kMiB}, 76 * kMiB},
      {"no cap", 50 * kGiB, Cap::None, one_and_a_half_gib, 1536 * kMiB},
      {"a cgroup v1 cap", 50 * kGiB, Cap::V1, one_and_a_half_gib, 512 * kMiB},
      {"a cgroup v2 cap", 50 * kGiB, Cap::V2, one_and_a_half_gib, 512 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::SegyFolder root;
    const auto write = [&](const std::string& file, const std::string& text) {
      std::filesystem::create_directories((root.path() / file).parent_path());
      std::ofstream(root.path() / file) << text;
    };
    write("proc/meminfo", "MemAvailable:   " + std::to_string(c.mem_available / 1024) + " kB\n");
    const std::string four_gib = std::to_string(4 * kGiB);
    if (c.cap == Cap::V1) {
      write("proc/self/cgroup", "4:memory:/docker/abc\n");
      write("proc/self/mountinfo",
            "35 31 0:32 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n");
      write("sys/fs/cgroup/memory/docker/abc/memory.limit_in_bytes", four_gib);
    }
    if (c.cap == Cap::V2) {
      write("proc/self/cgroup", "0::/docker/abc\n");
      write("proc/self/mountinfo", "35 31 0:32 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n");
      write("sys/fs/cgroup/docker/abc/memory.max", four_gib);
    }
    EXPECT_EQ(default_voxet_band_bytes(c.voxet, root.path()), c.band);
  }
}

}  // namespace
}  // namespace kel_parsers::segy
