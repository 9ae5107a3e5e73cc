// The credentials file: every way reading and writing it can go, with the exact texts.
#include "quenby/credentials_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "kel_testing/temporary_directory.hpp"

namespace quenby {

// Failures print as their texts.
void PrintTo(const ConfigFileError& error, std::ostream* out) {
  *out << error.text;
}

namespace {

namespace fs = std::filesystem;

// Exercises loading and storing the credentials file on a real file system, then the rule for its
// path and its JSON form. Each file test gets its own temporary directory, in which the program's
// folder does not exist until the test or the tested call makes it. Outcomes are compared as whole
// expected values, so a failure has to match to the last character of its text. Several failure
// cases lean on Linux behaviour, such as /proc refusing new files and folders.
const std::string default_text =
    "host = \"\"\nport = 0\nuser = \"\"\npassword = \"\"\ncert_path = \"\"\n"
    "store_password = false\n";

const Credentials sample{"kel.example.org", 50051, "ann", "", "/certs/ca.crt", false};

// Binary mode keeps the comparison byte for byte. A file that cannot be opened reads as an empty
// text, not as an error.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces earlier content. The stream is a temporary, so the file is closed and complete when the
// statement ends; a missing folder goes unreported, so callers create it first.
void write_text(const fs::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary) << text;
}

class CredentialsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = kel_testing::TemporaryDirectory::create("quenby-credentials-");
    ASSERT_TRUE(made) << made.error();
    directory_.emplace(std::move(*made));
  }
  // Only a path: SetUp leaves the folder out, so a test that writes files itself has to create it.
  fs::path folder() const { return directory_->path() / "kel_mass_importer"; }
  fs::path file() const { return folder() / "credentials.toml"; }

  std::optional<kel_testing::TemporaryDirectory> directory_;
};

struct ContentCase {
  const char* name;
  std::string content;
  std::expected<Credentials, ConfigFileError> expected;
};

// One text covers broken syntax, missing and duplicate keys, wrong types and ports out of range
// alike.
const ConfigFileError bad_toml{"Bad TOML data"};

// `file` is needed only for the last case, whose error text names the path.
std::vector<ContentCase> content_cases(const fs::path& file) {
  const std::string full =
      "host = \"kel.example.org\"\nport = 50051\nuser = \"ann\"\npassword = \"\"\n"
      "cert_path = \"/certs/ca.crt\"\nstore_password = false\n";
  return {
      {"declared order", full, sample},
      {"other order",
       "store_password = false\ncert_path = \"/certs/ca.crt\"\npassword = \"\"\nuser = \"ann\"\n"
       "port = 50051\nhost = \"kel.example.org\"\n",
       sample},
      {"extra key ignored", full + "colour = \"blue\"\n", sample},
      {"extra table ignored", full + "[window]\nwidth = 3\n", sample},
      {"port 65535",
       "host = \"h\"\nport = 65535\nuser = \"u\"\npassword = \"pw\"\n"
       "cert_path = \"c\"\nstore_password = true\n",
       Credentials{"h", 65535, "u", "pw", "c", true}},
      {"literal strings and escapes",
       "host = 'h\\x'\nport = 1\nuser = \"a\\\"b\\u00e9\"\npassword = \"\"\ncert_path = \"\"\n"
       "store_password = false\n",
       Credentials{"h\\x", 1, "a\"b\u00e9", "", "", false}},
      {"empty file", "", std::unexpected(bad_toml)},
      {"missing cert_path",
       "host = \"h\"\nport = 1\nuser = \"u\"\npassword = \"\"\nstore_password = false\n",
       std::unexpected(bad_toml)},
      {"duplicate key", full + "port = 50052\n", std::unexpected(bad_toml)},
      {"port as string",
       "host = \"h\"\nport = \"50051\"\nuser = \"u\"\npassword = \"\"\ncert_path = \"\"\n"
       "store_password = false\n",
       std::unexpected(bad_toml)},
      {"port as float",
       "host = \"h\"\nport = 50051.0\nuser = \"u\"\npassword = \"\"\ncert_path = \"\"\n"
       "store_password = false\n",
       std::unexpected(bad_toml)},
      {"port 70000",
       "host = \"h\"\nport = 70000\nuser = \"u\"\npassword = \"\"\ncert_path = \"\"\n"
       "store_password = false\n",
       std::unexpected(bad_toml)},
      {"port negative",
       "host = \"h\"\nport = -1\nuser = \"u\"\npassword = \"\"\ncert_path = \"\"\n"
       "store_password = false\n",
       std::unexpected(bad_toml)},
      {"host as integer",
       "host = 5\nport = 1\nuser = \"u\"\npassword = \"\"\ncert_path = \"\"\n"
       "store_password = false\n",
       std::unexpected(bad_toml)},
      {"store_password as string",
       "host = \"h\"\nport = 1\nuser = \"u\"\npassword = \"\"\ncert_path = \"\"\n"
       "store_password = \"true\"\n",
       std::unexpected(bad_toml)},
      {"not TOML", "host: kel\n", std::unexpected(bad_toml)},
      {"non-UTF-8 bytes",
       "host = \"k\xe9l\"\nport = 1\nuser = \"u\"\npassword = \"\"\n"
       "cert_path = \"\"\nstore_password = false\n",
       std::unexpected(ConfigFileError{"Failed to read configuration file: " + file.string() +
                                       ": not UTF-8 text"})},
  };
}

TEST_F(CredentialsFile, ReadsEveryContentCaseWithItsExactOutcome) {
  fs::create_directories(folder());
  // All cases share one path; each write replaces the content of the case before it.
  for (const auto& test : content_cases(file())) {
    SCOPED_TRACE(test.name);
    write_text(file(), test.content);
    EXPECT_EQ(load_credentials_file(file()), test.expected);
    // A file that does not read is left as it was, never replaced by the default record.
    EXPECT_EQ(read_text(file()), test.content);
  }
}

TEST_F(CredentialsFile, MissingFileIsCreatedWithTheDefaultRecordForItsOwnerOnly) {
  // Neither the file nor its folder exists yet, so this load has to make both.
  EXPECT_EQ(load_credentials_file(file()), Credentials{});
  EXPECT_EQ(read_text(file()), default_text);
  struct stat file_status {};
  struct stat folder_status {};
  ASSERT_EQ(stat(file().c_str(), &file_status), 0);
  ASSERT_EQ(stat(folder().c_str(), &folder_status), 0);
  // The mask drops the file type bits. Under the common umask 022 a plain creation would give 0644
  // and 0755, so these modes have to be asked for explicitly.
  EXPECT_EQ(file_status.st_mode & 0777, 0600u);
  EXPECT_EQ(folder_status.st_mode & 0777, 0700u);
  // The second call reads the file the first one made.
  EXPECT_EQ(load_credentials_file(file()), Credentials{});
}

TEST_F(CredentialsFile, StoreWritesTheKeysInDeclaredOrderAndReadsBackEveryText) {
  // Holds what a TOML basic string must escape: a quote, a backslash, a tab, a line break and the
  // control character 01. The é checks that text beyond ASCII survives the round trip.
  const Credentials tricky{"h\"o\\st", 8443, "ann\tb\u00e9", "p\nw\x01", "C:\\certs\\ca.crt", true};
  ASSERT_TRUE(store_credentials_file(file(), tricky));
  EXPECT_EQ(load_credentials_file(file()), tricky);
  // Stored over the previous record, so the exact text also shows that nothing of the old content
  // remains.
  ASSERT_TRUE(store_credentials_file(file(), sample));
  EXPECT_EQ(read_text(file()),
            "host = \"kel.example.org\"\nport = 50051\nuser = \"ann\"\npassword = \"\"\n"
            "cert_path = \"/certs/ca.crt\"\nstore_password = false\n");
  // Only the file itself remains: no temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

TEST_F(CredentialsFile, StoreTightensAnExistingFileAndFolder) {
  fs::create_directories(folder());
  write_text(file(), default_text);
  // Unlike the mode given at creation, chmod ignores the umask, so the test starts from exactly
  // 0755 and 0644 and the store has to bring them down to 0700 and 0600.
  chmod(folder().c_str(), 0755);
  chmod(file().c_str(), 0644);
  ASSERT_TRUE(store_credentials_file(file(), sample));
  struct stat file_status {};
  struct stat folder_status {};
  ASSERT_EQ(stat(file().c_str(), &file_status), 0);
  ASSERT_EQ(stat(folder().c_str(), &folder_status), 0);
  EXPECT_EQ(file_status.st_mode & 0777, 0600u);
  EXPECT_EQ(folder_status.st_mode & 0777, 0700u);
}

// One place that fails both ways, with the text expected from loading and the one from storing,
// since the two calls can fail at different steps.
struct PlaceCase {
  const char* name;
  fs::path file;
  std::string load_text;
  std::string store_text;
};

// The system's text for an error number, as the failures quote it.
std::string reason(int error_number) {
  // Asking the system for the text keeps the tests free of the C library's exact wording.
  return std::system_category().message(error_number);
}

TEST_F(CredentialsFile, FailuresOfTheFileSystemNameThePathAndTheSystemsReason) {
  // A regular file used as a folder in a path makes the system answer ENOTDIR. Loading does not
  // take that for a missing file, so it reports the load failure and tries to create nothing;
  // storing fails at making the folder and names the blocking file itself.
  const fs::path blocker = directory_->path() / "a_file";
  write_text(blocker, "x");
  const fs::path as_folder = directory_->path() / "as_folder" / "credentials.toml";
  // Linux lets a folder be opened for reading and fails only at the read, while opening it for
  // writing fails at once. The same EISDIR therefore appears as "Failed to read" when loading and
  // as "Failed to open" when storing.
  fs::create_directories(as_folder / "inside");  // a folder where the file should be
  const fs::path behind_blocker = blocker / "kel_mass_importer" / "credentials.toml";
  // The folder /proc/self exists, so no folder has to be made, and it is creating the file that
  // fails, with ENOENT, for both calls.
  const fs::path in_proc = "/proc/self/credentials.toml";
  const std::vector<PlaceCase> cases = {
      {"folder cannot be created", behind_blocker,
       "Failed to load configuration file: " + behind_blocker.string() + ": " + reason(ENOTDIR),
       "Failed to create directory: " + blocker.string() + ": " + reason(ENOTDIR)},
      // A missing file in a folder that takes no new files cannot be created either.
      {"unwritable folder", in_proc,
       "Failed to open configuration file: " + in_proc.string() + ": " + reason(ENOENT),
       "Failed to open configuration file: " + in_proc.string() + ": " + reason(ENOENT)},
      {"file is a folder", as_folder,
       "Failed to read configuration file: " + as_folder.string() + ": " + reason(EISDIR),
       "Failed to open configuration file: " + as_folder.string() + ": " + reason(EISDIR)},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(load_credentials_file(test.file), std::unexpected(ConfigFileError{test.load_text}));
    EXPECT_EQ(store_credentials_file(test.file, sample),
              std::unexpected(ConfigFileError{test.store_text}));
  }
}

TEST_F(CredentialsFile, MissingFileWhoseFolderCannotBeMadeGivesFailedToCreateDirectory) {
  // Here the folder is missing too. Loading finds no file, sets out to create the default one and
  // fails a step earlier than in /proc/self, at the folder.
  const auto loaded = load_credentials_file("/proc/kel_mass_importer/credentials.toml");
  // Must stop the test on success, because error() may be called only on a result that holds an
  // error.
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(
      loaded.error().text.starts_with("Failed to create directory: /proc/kel_mass_importer: "))
      << loaded.error().text;
}

TEST_F(CredentialsFile, AFileThatCannotBeOpenedForWritingIsNotReplaced) {
  // A folder in the file's place: nobody, the superuser included, opens it for writing, and the
  // rename that replaces the file must not replace it either.
  fs::create_directories(file());
  // A file inside shows afterwards that the folder was neither emptied nor replaced.
  write_text(file() / "kept", default_text);
  EXPECT_EQ(store_credentials_file(file(), sample),
            std::unexpected(ConfigFileError{
                "Failed to open configuration file: " + file().string() + ": " + reason(EISDIR)}));
  EXPECT_EQ(read_text(file() / "kept"), default_text);
  // Frees the name for the read-only file below.
  fs::remove_all(file());

  // A file made read-only binds every user but the superuser.
  if (geteuid() != 0) {
    write_text(file(), default_text);
    chmod(file().c_str(), 0400);
    // A rename needs write permission on the folder only, so it would replace a 0400 file without
    // complaint. The EACCES shows that the store tries to open the existing file for writing
    // first.
    EXPECT_EQ(store_credentials_file(file(), sample),
              std::unexpected(ConfigFileError{"Failed to open configuration file: " +
                                              file().string() + ": " + reason(EACCES)}));
    EXPECT_EQ(read_text(file()), default_text);
  }
}

// Sets a file's modification time `age` into the past.
void age_file(const fs::path& file, std::chrono::seconds age) {
  // utimensat takes the access time first and the modification time second; both are set alike. An
  // age given as 1h arrives as 3600 seconds.
  const timespec times[2] = {{.tv_sec = ::time(nullptr) - age.count(), .tv_nsec = 0},
                             {.tv_sec = ::time(nullptr) - age.count(), .tv_nsec = 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

TEST_F(CredentialsFile, OnlyTemporaryCopiesOfThisProgramThatNoWriteUsesAreRemoved) {
  using namespace std::chrono_literals;
  // Kept and stale files get this same content, so only name, age and file type can decide what is
  // removed.
  const std::string with_password =
      "host = \"kel\"\nport = 1\nuser = \"ann\"\npassword = \"s3cret\"\ncert_path = \"\"\n"
      "store_password = true\n";
  // The user's own copies, whatever their names look like; a copy of this program that a write
  // may still be using; other files.
  const std::vector<std::string> kept = {"credentials.toml.backup",
                                         "credentials.toml.old001",
                                         "credentials.toml.2024q1",
                                         "credentials.toml.Ab3x9Z",
                                         "credentials.toml.quenby-partial-Ab3",
                                         "other.toml.quenby-partial-Ab3x9Z",
                                         "credentials.toml.quenby-partial-Fresh1"};
  // Copies of this program that a crash left behind an hour ago.
  const std::vector<std::string> stale = {"credentials.toml.quenby-partial-Ab3x9Z",
                                          "credentials.toml.quenby-partial-000000"};
  // Loading and storing both clean up, so each is run against the same set of files.
  for (const bool by_store : {false, true}) {
    SCOPED_TRACE(by_store ? "store" : "load");
    fs::remove_all(folder());
    // Matches a stale copy in name and age but is a folder, so it has to stay.
    fs::create_directories(folder() / "credentials.toml.quenby-partial-Dir123");
    age_file(folder() / "credentials.toml.quenby-partial-Dir123", 1h);
    // With the file present, the load takes its plain reading path instead of creating a default.
    write_text(file(), default_text);
    // The first four names lack the "quenby-partial-" mark, the fifth ends in three characters
    // instead of six, and the sixth belongs to another file name.
    for (const auto& name : kept) {
      write_text(folder() / name, with_password);
      // Everything but Fresh1 is made an hour old, so those files are spared for their names
      // alone. Fresh1 has a fully matching name and is spared only because it is new.
      if (!name.ends_with("Fresh1")) age_file(folder() / name, 1h);
    }
    for (const auto& name : stale) {
      write_text(folder() / name, with_password);
      age_file(folder() / name, 1h);
    }

    if (by_store) {
      ASSERT_TRUE(store_credentials_file(file(), sample));
    } else {
      ASSERT_TRUE(load_credentials_file(file()));
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder())) {
      left.push_back(entry.path().filename().string());
    }
    // A directory iterator gives its entries in no fixed order, so both lists are sorted before
    // they are compared.
    std::sort(left.begin(), left.end());
    // The seven kept names, the credentials file and the folder make nine entries; the two stale
    // names are left out, so one that survives fails the comparison.
    std::vector<std::string> expected = kept;
    expected.push_back("credentials.toml");
    expected.push_back("credentials.toml.quenby-partial-Dir123");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    for (const auto& name : kept) EXPECT_EQ(read_text(folder() / name), with_password) << name;
  }
}

TEST_F(CredentialsFile, TextsWithoutATomlFormAreNotWritten) {
  Credentials record = sample;
  // The byte FF never occurs in UTF-8, and TOML text must be UTF-8.
  record.user = "a\xff";
  EXPECT_EQ(store_credentials_file(file(), record),
            std::unexpected(ConfigFileError{"Failed to serialize configuration data into TOML"}));
  // The failure comes before anything is written, so not even an empty file appears.
  EXPECT_FALSE(fs::exists(file()));
}

TEST(CredentialsPath, FollowsTheXdgConfigurationHome) {
  // The pair is the configuration home, then the user's home. An absolute configuration home wins,
  // and the home is not used.
  EXPECT_EQ(credentials_file_path({"/x/config", "/home/ann"}),
            fs::path("/x/config/kel_mass_importer/credentials.toml"));
  // A relative configuration home is ignored, as the XDG rules say.
  EXPECT_EQ(credentials_file_path({"config", "/home/ann"}),
            fs::path("/home/ann/.config/kel_mass_importer/credentials.toml"));
  // Without a configuration home the path falls back to .config in the user's home, just as for a
  // relative one.
  EXPECT_EQ(credentials_file_path({std::nullopt, "/home/ann"}),
            fs::path("/home/ann/.config/kel_mass_importer/credentials.toml"));
}

TEST(CredentialsPath, WithoutAHomeOrWithANonUnicodeFolderGivesBadConfigurationDirectory) {
  EXPECT_EQ(credentials_file_path({std::nullopt, std::nullopt}),
            std::unexpected(ConfigFileError{
                "Bad configuration directory: could not determine home directory path"}));
  // An absolute configuration home makes the missing home irrelevant, so the failure is about the
  // encoding. The text quotes the folder without the file name and escapes it: the byte E9 is
  // shown as \xe9 and the quote as \".
  EXPECT_EQ(credentials_file_path({"/x/c\xe9\"f", std::nullopt}),
            std::unexpected(ConfigFileError{"Bad configuration directory: "
                                            "\"/x/c\\xe9\\\"f/kel_mass_importer\" is not valid "
                                            "Unicode"}));
}

TEST(CredentialsJson, IsCompactInDeclaredOrderWithTheFileNames) {
  EXPECT_EQ(
      credentials_json_text(Credentials{}),
      R"({"host":"","port":0,"user":"","password":"","cert_path":"","store_password":false})");
  // A quote in the host becomes \" and the single backslash in the password becomes \\. The port
  // stays a number and the flag a bare true, with no spaces in between.
  EXPECT_EQ(
      credentials_json_text(Credentials{"h\"", 50051, "u", "p\\", "c", true}),
      R"({"host":"h\"","port":50051,"user":"u","password":"p\\","cert_path":"c","store_password":true})");
}

}  // namespace
}  // namespace quenby
