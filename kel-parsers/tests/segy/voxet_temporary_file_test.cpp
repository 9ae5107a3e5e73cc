// A voxet larger than its band limit goes through a temporary file: in TMPDIR, gone when the
// import ends, and a folder that cannot hold it, or a file-size limit below its size, ends the
// import with the reader's own error before any value is handed on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// Without a limit set by hand, a cube goes through the temporary file only when it does not fit
// in what the memory available allows.
TEST(SegyVoxetTemporaryFile, TheBandLimitFollowsTheMemoryAvailable) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  struct Case {
    std::optional<std::uint64_t> available;
    std::uint64_t band;
  };
  const Case cases[] = {
      {18 * kGiB, 9 * kGiB},      {2 * kGiB, kGiB},         {1536 * kMiB, 512 * kMiB},
      {1100 * kMiB, 76 * kMiB},   {1050 * kMiB, 64 * kMiB}, {0, 64 * kMiB},
      {std::nullopt, 512 * kMiB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.available.value_or(0));
    EXPECT_EQ(voxet_band_bytes_for(c.available), c.band);
  }
  // However little of it there is, a few layers fit without a temporary file to hold them.
  const testing::SegyFolder files;
  const auto name = write_survey(files);
  const testing::SegyFolder scratch;
  const TemporaryFolderSetting setting(scratch.path() / "missing");
  const auto imported = import_voxet(files, name, std::nullopt);
  EXPECT_TRUE(imported.has_value()) << imported.error().text();
}

}  // namespace
}  // namespace kel_parsers::segy
