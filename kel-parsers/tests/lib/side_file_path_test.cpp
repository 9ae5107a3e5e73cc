// Side-file names stay inside the folder of the file that names them, and the file that is read
// is the one found there: never one that a symbolic link on the way leads to.
#include "kel_parsers/lib/side_file_path.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "kel_parsers/lib/beneath_open.hpp"
#include "kel_testing/name_swaps.hpp"

namespace kel_parsers {
namespace {

class SideFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("kel_side_" + std::to_string(::getpid()));
    folder_ = root_ / "objects";
    std::filesystem::create_directories(folder_ / "sub");
    std::filesystem::create_directories(root_ / "elsewhere");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string read(RegularFile file) const {
    std::string text(64, '\0');
    const ssize_t got = ::read(file.descriptor(), text.data(), text.size());
    text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return text;
  }

  std::filesystem::path root_;
  std::filesystem::path folder_;
};

using ResolveSideFile = SideFiles;

TEST_F(ResolveSideFile, KeepsNamesBelowTheFolderAndReadsBackslashesAsSeparators) {
  EXPECT_EQ(resolve_side_file("a@@").value(), std::filesystem::path("a@@"));
  EXPECT_EQ(resolve_side_file("sub/a.bin").value(), std::filesystem::path("sub/a.bin"));
  EXPECT_EQ(resolve_side_file("sub\\a.bin").value(), std::filesystem::path("sub/a.bin"));
}

TEST_F(ResolveSideFile, RefusesNamesThatLeaveTheFolder) {
  for (const std::string_view name : {"/etc/passwd", "../elsewhere/a", "sub/../../a", "..\\a",
                                      "C:\\data\\a", "\\\\server\\a", ""}) {
    const auto result = resolve_side_file(name);
    ASSERT_FALSE(result.has_value()) << name;
    EXPECT_EQ(result.error().text(),
              "invalid file : '" + std::string(name) + " is outside the folder of its file'");
  }
}

// A folder holding every kind of name a hostile or careless folder may hold.
class OpenInFolder : public SideFiles {
 protected:
  void SetUp() override {
    SideFiles::SetUp();
    std::ofstream(folder_ / "x.dbf") << "values";
    std::ofstream(folder_ / "sub" / "x.dbf") << "nested";
    std::ofstream(root_ / "elsewhere" / "x.dbf") << "secret";
    std::filesystem::create_symlink("x.dbf", folder_ / "alias.dbf");
    std::filesystem::create_symlink(root_ / "elsewhere" / "x.dbf", folder_ / "escape.dbf");
    std::filesystem::create_symlink("/dev/zero", folder_ / "zero.dbf");
    std::filesystem::create_symlink("gone.dbf", folder_ / "dangling.dbf");
    std::filesystem::create_directory_symlink("sub", folder_ / "inner");
    std::filesystem::create_directory_symlink(root_ / "elsewhere", folder_ / "linked");
    EXPECT_EQ(::mkfifo((folder_ / "pipe.dbf").c_str(), 0600), 0);
  }
};

struct Case {
  std::filesystem::path name;
  int error;         // of the opening primitive, 0 when it opens
  std::string text;  // of open_file_in_folder: what it read, or its refusal
};

std::vector<Case> cases(const std::filesystem::path& root, const std::filesystem::path& folder) {
  const std::string in = folder.string() + "/";
  const std::filesystem::path absolute = root / "elsewhere" / "x.dbf";
  const auto outside = [](const std::string& name) {
    return "invalid file : '" + name + " is outside the folder of its file'";
  };
  const auto link = [](const std::string& name) {
    return "invalid file : '" + name + " is a symbolic link, which is not followed'";
  };
  const auto through_link = [](const std::string& name) {
    return "invalid file : '" + name +
           " is reached through a symbolic link, which is not followed'";
  };
  return {
      {"x.dbf", 0, "values"},
      {"sub/x.dbf", 0, "nested"},
      {"./sub/./x.dbf", 0, "nested"},
      {"alias.dbf", ELOOP, link("alias.dbf")},
      {"escape.dbf", ELOOP, link("escape.dbf")},
      {"zero.dbf", ELOOP, link("zero.dbf")},
      {"dangling.dbf", ELOOP, link("dangling.dbf")},
      {"inner/x.dbf", ELOOP, through_link("inner/x.dbf")},
      {"linked/x.dbf", ELOOP, through_link("linked/x.dbf")},
      {"../elsewhere/x.dbf", EXDEV, outside("../elsewhere/x.dbf")},
      {absolute, EXDEV, outside(absolute.string())},
      {"pipe.dbf", 0, "invalid file : '" + in + "pipe.dbf is no file!'"},
      {"sub", 0, "invalid file : '" + in + "sub is no file!'"},
      {"missing.dbf", ENOENT, "invalid file : '" + in + "missing.dbf not found'"},
      {"x.dbf/y", ENOTDIR, "invalid file : '" + in + "x.dbf/y not found'"},
  };
}

// The kernel's openat2 and the walk for kernels without it agree on every name.
TEST_F(OpenInFolder, BothWaysOfOpeningRefuseEveryLinkAndEveryEscape) {
  const int folder = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const Descriptor owned(folder);
  using Opener = std::expected<Descriptor, int> (*)(int, const std::filesystem::path&, int);
  for (const Opener open : {&open_beneath, &open_beneath_by_steps}) {
    for (const Case& c : cases(root_, folder_)) {
      for (const int flags : {O_PATH, O_RDONLY | O_NONBLOCK}) {
        const auto opened = open(folder, c.name, flags);
        EXPECT_EQ(opened ? 0 : opened.error(), c.error)
            << c.name << (open == &open_beneath ? " openat2" : " steps") << " flags " << flags;
      }
    }
  }
}

// Container runtimes whose system call filter predates openat2 answer it with EPERM. The
// opening then takes the steps, which refuse links as openat2 does.
TEST_F(OpenInFolder, WhereAFilterRefusesOpenat2TheStepsOpenInstead) {
  std::ofstream(folder_ / "plain.txt") << "plain";
  std::filesystem::create_symlink("plain.txt", folder_ / "link.txt");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!kel_testing::refuse_openat2()) ::_exit(2);
    const int folder = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const auto plain = open_beneath(folder, "plain.txt", O_RDONLY);
    const auto link = open_beneath(folder, "link.txt", O_RDONLY);
    ::_exit(plain.has_value() && !link.has_value() && link.error() == ELOOP ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the filter could not be set; 1: the opening failed";
}

TEST_F(OpenInFolder, OpensOnlyRegularFilesFoundInsideWithoutFollowingLinks) {
  for (const Case& c : cases(root_, folder_)) {
    auto file = open_file_in_folder(folder_, c.name);
    if (file) {
      // Opened in blocking mode: reads wait for data as usual.
      EXPECT_EQ(::fcntl(file->descriptor(), F_GETFL) & O_NONBLOCK, 0) << c.name;
    }
    EXPECT_EQ(file ? read(std::move(*file)) : file.error().text(), c.text) << c.name;
  }
}

// The files a library reads beside a dataset are opened by one name in the folder, with the
// folder's listing or without: a link is refused for what it is, wherever it leads.
TEST_F(OpenInFolder, OpensTheSideFilesOfADatasetByNameAndRefusesEveryLink) {
  const std::string in = folder_.string() + "/";
  const auto link = [](const std::string& name) {
    return "invalid file : '" + name + " is a symbolic link, which is not followed'";
  };
  const std::pair<std::string, std::string> cases[] = {
      {"x.dbf", "values"},
      {"alias.dbf", link("alias.dbf")},
      {"escape.dbf", link("escape.dbf")},
      {"zero.dbf", link("zero.dbf")},
      {"dangling.dbf", link("dangling.dbf")},
      {"pipe.dbf", "invalid file : '" + in + "pipe.dbf is no file!'"},
      {"sub", "invalid file : '" + in + "sub is no file!'"},
      {"missing.dbf", "none"},
  };
  for (const bool listed : {false, true}) {
    auto folder = OpenFolder::open(folder_);
    ASSERT_TRUE(folder.has_value());
    if (listed) {
      ASSERT_TRUE(folder->list().has_value());
    }
    for (const auto& [name, expected] : cases) {
      auto opened = open_side_file(*folder, name);
      std::string outcome = !opened ? opened.error().text() : !*opened ? "none" : "";
      if (opened && *opened) {
        outcome.resize(16);
        const ssize_t got = ::pread((*opened)->get(), outcome.data(), outcome.size(), 0);
        outcome.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
      }
      EXPECT_EQ(outcome, expected) << name << (listed ? " listed" : " looked up");
    }
  }
}

// A side file that may be absent is none where nothing can be read, and refused only where it
// would lead out of the folder.
TEST_F(OpenInFolder, AnOptionalFileIsNoneUnlessItLeadsOutOfTheFolder) {
  for (const Case& c : cases(root_, folder_)) {
    const auto opened = open_file_in_folder(folder_, c.name);
    const auto optional = open_optional_file_in_folder(folder_, c.name);
    const bool leads_out = c.error == ELOOP || c.error == EXDEV;
    ASSERT_EQ(optional.has_value(), !leads_out) << c.name;
    if (leads_out) {
      EXPECT_EQ(optional.error().text(), opened.error().text()) << c.name;
    } else {
      EXPECT_EQ(optional->has_value(), opened.has_value()) << c.name;
    }
  }
}

TEST_F(OpenInFolder, AnEmptyFolderIsTheCurrentOne) {
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  auto file = open_file_in_folder({}, "x.dbf");
  std::filesystem::current_path(here);
  ASSERT_TRUE(file.has_value()) << file.error().text();
  EXPECT_EQ(read(std::move(*file)), "values");
}

}  // namespace
}  // namespace kel_parsers
