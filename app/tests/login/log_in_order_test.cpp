// The order of effects of a login: what a failed or successful connection, and a failed
// file write, leave in AppState, in the file and in the keyring.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "../support/memory_keyring.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "quenby/credentials_file.hpp"
#include "quenby/login_commands.hpp"
#include "quenby/login_flow.hpp"

namespace quenby {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Stands for a connected client; tells whether AppState's lock was free when it was dropped.
struct Client {
  AppState* state = nullptr;
  bool* dropped_unlocked = nullptr;
  // The flag belongs to the fixture and is reached by pointer, so the result can still be read
  // after the client is gone.
  Client(AppState& s, bool& flag) : state(&s), dropped_unlocked(&flag) {}
  // Moving clears the source's state, so a moved-from Client is destroyed without probing. The
  // connect callback's temporary is moved into the Connection it returns, and just the Client that
  // ends up holding the state reports its drop.
  Client(Client&& other) noexcept
      : state(std::exchange(other.state, nullptr)), dropped_unlocked(other.dropped_unlocked) {}
  ~Client() {
    if (state == nullptr) return;
    // The probe runs on a second thread, so a lock still held by the thread dropping the client
    // counts as taken.
    auto probe = std::async(std::launch::async, [s = state] { (void)s->lock(); });
    *dropped_unlocked = probe.wait_for(30s) == std::future_status::ready;
  }
};

using Connection = std::expected<Client, std::string>;

template <typename T>
std::string error_of(const CommandAnswer<T>& answer) {
  // error() may be called only on a failed answer; a success gives a text that matches no expected
  // error, so the comparison fails readably.
  return answer ? "no error" : answer.error().text;
}

// Both logins share host, port and user, and so one keyring entry; they differ in the password and
// in whether it is to be saved.
const Credentials first{"kel", 50051, "ann", "secret-1", "/ca.crt", true};
const Credentials second{"kel", 50051, "ann", "secret-2", "/ca.crt", false};

class LogInOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = kel_testing::TemporaryDirectory::create("quenby-login-");
    ASSERT_TRUE(made) << made.error();
    directory_.emplace(std::move(*made));
  }
  fs::path file() const { return directory_->path() / "kel_mass_importer" / "credentials.toml"; }

  // Each call builds a new LoginStore, while state_, keyring_ and the file on disk carry over, so
  // a test can log in twice and see what the second attempt changed. With `connects` false the
  // callback refuses after its checks.
  CommandAnswer<SavedPassword> log_in_as(const Credentials& entered, bool connects,
                                         const fs::path& where) {
    LoginStore store(where, keyring_);
    return log_in_with(
        entered, state_,
        [&](const Credentials& seen) -> Connection {
          EXPECT_EQ(seen, entered);
          // No lock is held while connecting: another thread can take it meanwhile.
          auto probe = std::async(std::launch::async, [this] { (void)state_.lock(); });
          EXPECT_EQ(probe.wait_for(30s), std::future_status::ready);
          if (!connects) return std::unexpected("Connection refused");
          return Client(state_, dropped_unlocked_);
        },
        store);
  }
  CommandAnswer<SavedPassword> log_in_as(const Credentials& entered, bool connects) {
    return log_in_as(entered, connects, file());
  }
  // The copy is made while the temporary guard still holds the lock, so the caller compares a
  // value of its own.
  std::optional<Credentials> held() { return **state_.lock(); }

  std::optional<kel_testing::TemporaryDirectory> directory_;
  testing::MemoryKeyring keyring_;
  AppState state_;
  // Starts false, so a true value also shows that a connected client was made and dropped.
  bool dropped_unlocked_ = false;
};

TEST_F(LogInOrder, SuccessHoldsTheTypedPasswordAndStoresTheRecordWithTheKeyringsPassword) {
  EXPECT_EQ(log_in_as(first, true), SavedPassword::in_keyring);
  EXPECT_EQ(held(), first);
  EXPECT_TRUE(*is_logged_in(state_));
  EXPECT_TRUE(dropped_unlocked_);
  Credentials in_file = first;
  in_file.password.clear();
  EXPECT_EQ(load_credentials_file(file()), in_file);
  // The file alone has an empty password, so a full match with the typed record means the store
  // took the password from the keyring.
  EXPECT_EQ(LoginStore(file(), keyring_).load(), first);
}

TEST_F(LogInOrder, WithoutSavePasswordNeitherFileNorKeyringKeepsThePassword) {
  // The first login puts secret-1 into the keyring; the empty keyring at the end therefore shows
  // that an old password is removed, not merely that the new one is left out.
  ASSERT_TRUE(log_in_as(first, true));
  EXPECT_EQ(log_in_as(second, true), SavedPassword::not_saved);
  EXPECT_EQ(held(), second);
  Credentials in_file = second;
  in_file.password.clear();
  EXPECT_EQ(load_credentials_file(file()), in_file);
  EXPECT_TRUE(keyring_.passwords.empty());
}

TEST_F(LogInOrder, WithoutAKeyringASavedPasswordIsKeptInTheFile) {
  keyring_.service_running = false;
  EXPECT_EQ(log_in_as(first, true), SavedPassword::in_file);
  EXPECT_EQ(load_credentials_file(file()), first);
  EXPECT_EQ(LoginStore(file(), keyring_).load(), first);
}

TEST_F(LogInOrder, ACancelledKeyringPromptSavesThePasswordNowhereAndStoresNothing) {
  ASSERT_TRUE(log_in_as(second, true));
  const auto stored = load_credentials_file(file());
  keyring_.prompt_cancelled = true;
  EXPECT_EQ(error_of(log_in_as(first, true)), kKeyringRefusedText);
  // The connection succeeded, yet the earlier login is still held: a login that cannot be stored
  // does not replace it.
  EXPECT_EQ(held(), second);
  EXPECT_EQ(load_credentials_file(file()), stored);
  EXPECT_TRUE(keyring_.passwords.empty());
}

TEST_F(LogInOrder, FailedConnectionForgetsTheHeldLoginAndKeepsTheFile) {
  ASSERT_TRUE(log_in_as(first, true));
  const auto stored = load_credentials_file(file());
  EXPECT_EQ(error_of(log_in_as(second, false)), "Connection refused");
  // Unlike a failed save, a refused connection clears the held login, even though one was held
  // before.
  EXPECT_EQ(held(), std::nullopt);
  EXPECT_FALSE(*is_logged_in(state_));
  EXPECT_EQ(load_credentials_file(file()), stored);
  // The remaining entry is the one saved by the first login.
  EXPECT_EQ(keyring_.passwords.size(), 1u);
}

TEST_F(LogInOrder, FailedFileWriteLeavesTheHeldLoginAsItWasAndNamesTheFile) {
  // A folder stands at the file's place.
  const fs::path unwritable = directory_->path() / "blocked" / "credentials.toml";
  // The last path component is created as a directory too, so opening it for writing fails while
  // its parent folder exists.
  fs::create_directories(unwritable);
  const std::string refusal =
      "Failed to open configuration file: " + unwritable.string() + ": Is a directory";
  EXPECT_EQ(error_of(log_in_as(second, true, unwritable)), refusal);
  // Nothing was held before this attempt, so nothing is held after it; the second attempt below
  // starts with a held login and must leave that one.
  EXPECT_EQ(held(), std::nullopt);
  ASSERT_TRUE(log_in_as(first, true));
  EXPECT_EQ(error_of(log_in_as(second, true, unwritable)), refusal);
  EXPECT_EQ(held(), first);
}

}  // namespace
}  // namespace quenby
