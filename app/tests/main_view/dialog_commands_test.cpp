// The dialog commands with scripted dialogs.
#include "quenby/dialog_commands.hpp"

#include <gtest/gtest.h>

#include "profile_folder.hpp"

namespace quenby {
namespace {

// Plays the user for the commands under test. A test sets chosen before the call, both pick
// functions hand it back at once, and the filters and messages a command passes in are kept for
// later checks. An empty chosen stands for a cancelled dialog.
class ScriptedDialogs : public Dialogs {
 public:
  std::optional<std::filesystem::path> chosen;
  std::vector<std::vector<FileFilter>> file_filters;
  std::vector<std::pair<std::string, std::string>> messages;

  std::optional<std::filesystem::path> pick_folder() override { return chosen; }
  std::optional<std::filesystem::path> pick_file(const std::vector<FileFilter>& filters) override {
    file_filters.push_back(filters);
    return chosen;
  }
  void show_error_message(const std::string& title, const std::string& message) override {
    messages.emplace_back(title, message);
  }
  // The callback is dropped without being called, so a command that waits for an answer gets none
  // from this class.
  void ask(Question, QuestionAnswered) override {}
};

class DialogCommands : public ::testing::Test {
 protected:
  // Runs the folder command on the fixture's own states. The lambda reads page_shown_ when the
  // command calls it, so a test takes the page away by clearing the flag beforehand.
  CommandAnswer<std::string> pick_folder() {
    return pick_profile_folder(
        dialogs_, [this] { return page_shown_; }, folder_state_, mask_state_, file_state_);
  }

  bool page_shown_ = true;

  ScriptedDialogs dialogs_;
  FolderState folder_state_;
  UserMaskState mask_state_;
  FileDataState file_state_;
};

// The page shows the folder the answer names: after a cancelled dialog or a folder whose scan
// fails, that is what the native side now holds, and no earlier profiles are left.
TEST_F(DialogCommands, TheAnswerIsTheStoredFolderAndAFailedScanLeavesNoProfiles) {
  struct Case {
    std::string label;
    std::optional<std::filesystem::path> chosen;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"dialog cancelled", std::nullopt, "null"},
      {"folder that cannot be listed", "/no/such/folder", R"("/no/such/folder")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    **folder_state_.lock() = "/earlier";
    **mask_state_.lock() = ProfileMask{.location_prefix = "L_"};
    // Planted anew in each round, so the empty list checked below has to come from this round's
    // call.
    file_state_.lock().value()->profile_names = {"earlier"};
    dialogs_.chosen = c.chosen;
    const auto answer = pick_folder();
    // A folder whose scan fails still gives a successful answer that carries its path; the failure
    // shows only in the empty profile list.
    ASSERT_TRUE(answer.has_value()) << answer.error().text;
    EXPECT_EQ(*answer, c.answer);
    // For the cancelled dialog this expects no folder at all: "/earlier" is dropped, not kept.
    EXPECT_EQ(**folder_state_.lock(), c.chosen);
    EXPECT_TRUE(file_state_.lock().value()->profile_names.empty());
  }
}

TEST_F(DialogCommands, AChosenFolderIsStoredScannedAndAnsweredAsJson) {
  testing::ProfileFolder folder;
  folder.line_file("L_a.shp");
  dialogs_.chosen = folder.path();
  **mask_state_.lock() = ProfileMask{.location_prefix = "L_"};
  const auto answer = pick_folder();
  ASSERT_TRUE(answer.has_value()) << answer.error().text;
  // The temporary path differs from run to run, so the expected JSON string is built from it here.
  EXPECT_EQ(*answer, nlohmann::json(folder.path().string()).dump());
  EXPECT_EQ(**folder_state_.lock(), folder.path());
  // The prefix "L_" and the extension are cut from "L_a.shp", which leaves the profile name "a".
  EXPECT_EQ(file_state_.lock().value()->profile_names, std::vector<std::string>{"a"});
}

// The view was loaded anew while the dialog was open: the page that asked is gone, and the new
// one shows no folder, so none is stored or scanned.
TEST_F(DialogCommands, AFolderChosenForAPageNoLongerShownIsNotStored) {
  testing::ProfileFolder folder;
  folder.line_file("L_a.shp");
  dialogs_.chosen = folder.path();
  **mask_state_.lock() = ProfileMask{.location_prefix = "L_"};
  // Mask and file are the ones that gave profile "a" in the test before, so the empty list at the
  // end shows that no scan ran.
  page_shown_ = false;
  const auto answer = pick_folder();
  ASSERT_TRUE(answer.has_value()) << answer.error().text;
  EXPECT_EQ(*answer, "null");
  EXPECT_EQ(**folder_state_.lock(), std::nullopt);
  EXPECT_TRUE(file_state_.lock().value()->profile_names.empty());
}

TEST_F(DialogCommands, PathsAreJsonStringsWithEscapes) {
  // The path itself reads C:\certs\"root".crt. In the JSON answer each backslash is doubled and
  // each inner quote gets a backslash.
  dialogs_.chosen = "C:\\certs\\\"root\".crt";
  EXPECT_EQ(pick_certificate_file(dialogs_).value(), R"("C:\\certs\\\"root\".crt")");
  // The sizes are asserted first because the lines below index into both lists.
  ASSERT_EQ(dialogs_.file_filters.size(), 1u);
  ASSERT_EQ(dialogs_.file_filters[0].size(), 1u);
  EXPECT_EQ(dialogs_.file_filters[0][0].name, "Certificate");
  EXPECT_EQ(dialogs_.file_filters[0][0].extensions, std::vector<std::string>{"crt"});
}

TEST_F(DialogCommands, ACancelledCertificateDialogAnswersNull) {
  // The fixture is new for each test, so chosen is still empty here.
  EXPECT_EQ(pick_certificate_file(dialogs_).value(), "null");
}

TEST_F(DialogCommands, APathWithoutUtf8FormIsReportedAndNotStored) {
  // The byte 0xFF cannot occur in UTF-8, so this path has no JSON string form.
  dialogs_.chosen = "/data/\xff";
  const auto answer = pick_folder();
  ASSERT_FALSE(answer.has_value());
  // The three bytes at the end are U+FFFD, the replacement character, put in for the bad byte so
  // that the message itself is valid UTF-8.
  EXPECT_EQ(answer.error().text, "Path is not valid UTF-8: /data/\xEF\xBF\xBD");
  EXPECT_FALSE(folder_state_.lock().value()->has_value());
  EXPECT_EQ(pick_certificate_file(dialogs_).error().text, answer.error().text);
}

TEST_F(DialogCommands, TheErrorListIsShownInABoxTitledErrors) {
  EXPECT_TRUE(open_error_window(dialogs_, "a: failed\nb: failed\n").has_value());
  // An empty list opens the box as well; the check below expects two recorded messages.
  EXPECT_TRUE(open_error_window(dialogs_, "").has_value());
  EXPECT_EQ(dialogs_.messages, (std::vector<std::pair<std::string, std::string>>{
                                   {"Errors", "a: failed\nb: failed\n"}, {"Errors", ""}}));
}

}  // namespace
}  // namespace quenby
