// The sample profile writer's command line: help, and options it does not know, never become
// the folder that profiles are written into.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "kel_testing/temporary_directory.hpp"

namespace {

namespace fs = std::filesystem;

struct CommandRun {
  // Stays -1 when the shell could not be started or was ended by a signal, so such a run matches
  // neither of the codes the tests expect, 0 and 2.
  int exit_code = -1;
  std::string output;  // standard output and standard error
};

// Runs the writer with `arguments` (shell words) inside `folder`.
CommandRun run_in(const fs::path& folder, const std::string& arguments) {
  // The quotes keep a path with spaces in one word, while `arguments` stays bare for the shell to
  // split: "out --bogus 3" becomes three words and "" none. A pipe opened for reading carries
  // standard output only, hence the redirection.
  const std::string command =
      "cd '" + folder.string() + "' && '" KQ_SAMPLE_PROFILES "' " + arguments + " 2>&1";
  CommandRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  // `pclose` waits for the shell and gives a wait status, from which the exit code has to be taken
  // out.
  const int status = ::pclose(pipe);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

// Counts direct entries only; what lies in subfolders does not add to the number.
std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(SampleProfilesCommand, HelpAndUnknownOptionsPrintUsageAndWriteNothing) {
  struct Case {
    const char* arguments;
    int exit_code;
  };
  // Asking for help ends with 0 even after a folder name; a missing folder, a second one or a bad
  // option value ends with 2.
  const Case cases[] = {
      {"--help", 0},         {"-h", 0}, {"out --help", 0}, {"--bogus", 2},
      {"out --bogus 3", 2},  {"", 2},   {"out other", 2},  {"out --profiles x", 2},
      {"out --profiles", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    auto folder = kel_testing::TemporaryDirectory::create("sample-profiles-cli");
    ASSERT_TRUE(folder) << folder.error();
    const CommandRun run = run_in(folder->path(), c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_TRUE(run.output.starts_with("usage: kel-sample-profiles FOLDER")) << run.output;
    EXPECT_EQ(entries(folder->path()), 0U);
  }
}

TEST(SampleProfilesCommand, WritesTheFolderItIsGiven) {
  auto folder = kel_testing::TemporaryDirectory::create("sample-profiles-cli");
  ASSERT_TRUE(folder) << folder.error();
  const CommandRun run = run_in(folder->path(), "out --profiles 2 --vertices 5");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_TRUE(fs::exists(folder->path() / "out"));
  // The one entry is `out` itself: no profile landed beside it.
  EXPECT_EQ(entries(folder->path()), 1U);
}

}  // namespace
