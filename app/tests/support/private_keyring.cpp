// Starting and stopping the private bus and keyring daemon.
#include "private_keyring.hpp"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Runs a D-Bus session bus and a keyring daemon as child processes in a temporary home and points
// this process's libsecret at them, or at an address where no bus is. The bus starts first,
// because the address it prints goes into the daemon's environment; this process's own variable
// changes only once the daemon has its name on that bus. A restart keeps the bus and replaces the
// daemon, and stopping ends the daemon before the bus. The environment variable and libsecret's
// connection belong to the whole process, so a change of address goes with dropping that
// connection.
extern char** environ;

namespace quenby::testing {
namespace {

using namespace std::chrono_literals;

// Keeps unset apart from set but empty, so that `restore` can bring back either. The text is
// copied because a later setenv may invalidate the pointer.
std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

// libsecret keeps its service connection for the process; dropping it makes the next call
// connect to whatever bus the environment names now.
void forget_cached_service() {
  secret_service_disconnect();
}

constexpr const char* kSecretsName = "org.freedesktop.secrets";

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// Follows who owns a name on a bus, from the bus's own signals, in a main context of its own.
class NameWatch {
 public:
  // Tells "nothing heard yet" (`known` false) from "heard that nobody owns the name" (`known`
  // true, no owner).
  struct Seen {
    bool known = false;  // the bus has told the name's state at least once
    std::optional<std::string> owner;
  };

  NameWatch(GDBusConnection* bus, const char* name) : context_(g_main_context_new()) {
    // GIO delivers the watch's callbacks to the context that is the thread's default when the
    // watch is made. With a private one, waiting here runs none of the application's sources.
    g_main_context_push_thread_default(context_);
    watch_ = g_bus_watch_name_on_connection(bus, name, G_BUS_NAME_WATCHER_FLAGS_NONE, on_appeared,
                                            on_vanished, this, nullptr);
    g_main_context_pop_thread_default(context_);
  }
  ~NameWatch() {
    // The order matters: unwatch, let the context finish what that queued, then give up the
    // context.
    g_bus_unwatch_name(watch_);
    // The unwatch's own clean-up runs in the watch's context.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_unref(context_);
  }
  // The watch holds `this` as its callback data, so the object must stay at its address; deleting
  // the copies also leaves it without moves.
  NameWatch(const NameWatch&) = delete;
  NameWatch& operator=(const NameWatch&) = delete;

  // Waits, 30 s at most, until the bus has told a state for which `done` holds.
  bool wait_until(const std::function<bool(const Seen&)>& done) {
    bool timed_out = false;
    // Attached to the private context, the timeout also wakes the blocking iteration when the bus
    // stays silent.
    GSource* timeout = g_timeout_source_new_seconds(30);
    g_source_set_callback(
        timeout,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &timed_out, nullptr);
    g_source_attach(timeout, context_);
    while (!(seen_.known && done(seen_)) && !timed_out) g_main_context_iteration(context_, TRUE);
    // Needed when the state came first: the source still points at the local `timed_out`.
    g_source_destroy(timeout);
    g_source_unref(timeout);
    return seen_.known && done(seen_);
  }

 private:
  static void on_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
    static_cast<NameWatch*>(self)->seen_ = Seen{true, std::string(owner)};
  }
  static void on_vanished(GDBusConnection*, const gchar*, gpointer self) {
    static_cast<NameWatch*>(self)->seen_ = Seen{true, std::nullopt};
  }

  GMainContext* context_;
  guint watch_ = 0;
  Seen seen_;
};

// The child's environment: the current one with the home folders replaced.
std::vector<std::string> child_environment(const std::filesystem::path& home,
                                           const std::string& bus_address) {
  // Replaced variables are dropped first and appended below, so no name appears twice. The "=" is
  // part of the match: HOME=/x goes, HOMEPAGE=/x stays.
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Without a display the bus cannot start the desktop's prompter: no keyring window ever
    // shows on the tester's screen, nor waits on a virtual one for an answer that never comes.
    for (const char* replaced :
         {"HOME=", "XDG_RUNTIME_DIR=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=",
          "DBUS_SESSION_BUS_ADDRESS=", "DISPLAY=", "WAYLAND_DISPLAY="}) {
      // Leaves the inner loop and passes over the append in one step; a `continue` would only try
      // the next name.
      if (text.starts_with(replaced)) goto skip;
    }
    entries.emplace_back(text);
  skip:;
  }
  entries.push_back("HOME=" + home.string());
  entries.push_back("XDG_RUNTIME_DIR=" + (home / "run").string());
  entries.push_back("XDG_DATA_HOME=" + (home / "data").string());
  entries.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  entries.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
  // The bus itself is started with an empty address and so gets no such variable.
  if (!bus_address.empty()) entries.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address);
  return entries;
}

// The caller closes the descriptors and reaps the process.
struct Spawned {
  pid_t pid = -1;
  int input = -1;   // the child's standard input, or -1
  int output = -1;  // the child's standard output, or -1
};

std::expected<Spawned, std::string> spawn(const std::vector<std::string>& arguments,
                                          const std::vector<std::string>& environment,
                                          bool with_input, bool with_output) {
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  // Close-on-exec keeps this process's pipe ends out of the child, while the copies dup2 makes for
  // the standard streams survive. A child holding the write end of its own input would never see
  // that input end.
  if ((with_input && pipe2(in_pipe, O_CLOEXEC) != 0) ||
      (with_output && pipe2(out_pipe, O_CLOEXEC) != 0)) {
    return std::unexpected("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_adddup2(&actions, with_input ? in_pipe[0] : null_fd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, with_output ? out_pipe[1] : null_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, null_fd, STDERR_FILENO);
  std::vector<char*> argv;
  // The arrays only point into `arguments` and `environment`, which outlive the call; the closing
  // null ends each list.
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  Spawned child;
  const int failed = posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(null_fd);
  // The child's ends must be closed here: with the write end of its output still open, a read
  // would not see the end of the stream when the child dies.
  if (with_input) {
    close(in_pipe[0]);
    child.input = in_pipe[1];
  }
  if (with_output) {
    close(out_pipe[1]);
    child.output = out_pipe[0];
  }
  if (failed != 0) {
    if (child.input >= 0) close(child.input);
    if (child.output >= 0) close(child.output);
    return std::unexpected("cannot start " + arguments[0]);
  }
  return child;
}

// Reads one line from `fd`, waiting at most `timeout` in all.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout) {
  // One deadline covers the whole line, so a child that sends single bytes slowly cannot stretch
  // the wait. A line of "abc" and a newline gives "abc"; a stream that ends before the newline
  // gives none.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  while (line.empty() || line.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd waiting{fd, POLLIN, 0};
    // The time left is checked first because poll takes a negative timeout as waiting forever.
    if (left.count() <= 0 || poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
      return std::nullopt;
    }
    char c = 0;
    if (read(fd, &c, 1) != 1) return std::nullopt;
    line += c;
  }
  line.pop_back();
  return line;
}

// Sets `pid` to -1 once the process is reaped, so a second call does nothing.
void end_process(pid_t& pid) {
  // For kill, 0 means the whole process group and -1 every process it may signal, so neither may
  // get through.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // Both daemons end at once on SIGTERM; the kill after a bounded wait is the safety net.
  for (int i = 0; i < 200; ++i) {
    // Gives 0 while the child still runs. With 200 rounds of 10 ms the wait is about 2 s.
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    pollfd none{};
    // With no descriptors, poll is a plain 10 ms sleep.
    poll(&none, 0, 10);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

}  // namespace

std::expected<PrivateKeyring, std::string> PrivateKeyring::start(Collections collections) {
  auto home = kel_testing::TemporaryDirectory::create("quenby-keyring-");
  if (!home) return std::unexpected(home.error());
  for (const char* sub : {"run", "data", "config", "cache"}) {
    std::filesystem::create_directories(home->path() / sub);
    // A runtime directory is to be open to its owner only.
    std::filesystem::permissions(home->path() / sub, std::filesystem::perms::owner_all);
  }
  // From here on the object owns what has been started, so each early return below ends those
  // processes through its destructor and leaves the environment alone.
  PrivateKeyring keyring(std::move(*home));
  const auto& folder = keyring.home_->path();

  // Without forking, the pid spawned here stays the bus's own, which `end_process` needs; the
  // daemon's --foreground does the same.
  auto bus = spawn({"dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address=1"},
                   child_environment(folder, ""), false, true);
  if (!bus) return std::unexpected(bus.error());
  keyring.bus_ = bus->pid;
  auto address = read_line(bus->output, 30s);
  close(bus->output);
  if (!address || address->empty()) return std::unexpected("the private bus did not start");
  keyring.bus_address_ = *address;

  if (auto started = keyring.start_daemon(collections); !started) {
    return std::unexpected(started.error());
  }

  // Saved before it is overwritten; `environment_set_` then tells `stop` that there is something
  // to put back.
  keyring.previous_address_ = environment_value("DBUS_SESSION_BUS_ADDRESS");
  setenv("DBUS_SESSION_BUS_ADDRESS", keyring.bus_address_.c_str(), 1);
  keyring.environment_set_ = true;
  forget_cached_service();
  return keyring;
}

std::expected<void, std::string> PrivateKeyring::start_daemon(Collections collections) {
  const auto environment = child_environment(home_->path(), bus_address_);
  const bool login = collections == Collections::unlocked_login;
  std::vector<std::string> command = {"gnome-keyring-daemon", "--foreground",
                                      "--components=secrets"};
  if (login) command.emplace_back("--unlock");
  auto daemon = spawn(command, environment, login, false);
  if (!daemon) return std::unexpected(daemon.error());
  // Stored before anything else can fail, so that `stop` ends the daemon even when it never takes
  // its name.
  keyring_ = daemon->pid;
  if (login) {
    // The login keyring's password; closing the pipe ends it.
    (void)!write(daemon->input, kLoginKeyringPassword.data(), kLoginKeyringPassword.size());
    close(daemon->input);
  }

  // Blocks until the name has an owner, 30 s at most. It runs in the child environment, so it asks
  // the private bus whatever this process's own variable says.
  auto waiter = spawn({"gdbus", "wait", "--session", "--timeout", "30", "org.freedesktop.secrets"},
                      environment, false, false);
  if (!waiter) return std::unexpected(waiter.error());
  int status = 0;
  waitpid(waiter->pid, &status, 0);
  // A waiter ended by a signal has no exit status and counts as a failure too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::unexpected("the keyring daemon did not appear on the private bus");
  }
  return {};
}

std::expected<void, std::string> PrivateKeyring::restart(Collections collections,
                                                         Keyrings keyrings) {
  // A connection of its own, made from the stored address and not from the environment. It is
  // declared before the watch and so outlives it.
  std::unique_ptr<GDBusConnection, ObjectUnref> bus(g_dbus_connection_new_for_address_sync(
      bus_address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  if (!bus) return std::unexpected("cannot reach the private bus");
  // Set up while the old daemon still runs; the wait below goes by the latest state the bus
  // reported.
  NameWatch watch(bus.get(), kSecretsName);
  end_process(keyring_);
  // The new daemon must not find the old one's name still taken, nor a waiter the old owner.
  if (!watch.wait_until([](const NameWatch::Seen& seen) { return !seen.owner; })) {
    return std::unexpected("the ended keyring daemon kept its name on the bus");
  }
  // Deleted only between the two daemons: the old one can no longer write its files back, and the
  // new one has not read them yet.
  if (keyrings == Keyrings::fresh) std::filesystem::remove_all(home_->path() / "data" / "keyrings");
  forget_cached_service();
  return start_daemon(collections);
}

std::expected<PrivateKeyring*, std::string> PrivateKeyring::for_this_process() {
  // Started once, on the first call. A failure is kept as well: later calls get the same error and
  // no new attempt. The pointer given out stays owned by this static.
  static const auto started = []() -> std::expected<std::unique_ptr<PrivateKeyring>, std::string> {
    auto keyring = start();
    if (!keyring) return std::unexpected(keyring.error());
    return std::make_unique<PrivateKeyring>(std::move(*keyring));
  }();
  if (!started) return std::unexpected(started.error());
  return started->get();
}

// The source is left with pids of -1 and a cleared flag, so its destructor neither ends the
// processes nor restores the environment.
PrivateKeyring::PrivateKeyring(PrivateKeyring&& other) noexcept
    : home_(std::move(other.home_)),
      bus_(std::exchange(other.bus_, -1)),
      keyring_(std::exchange(other.keyring_, -1)),
      bus_address_(std::move(other.bus_address_)),
      previous_address_(std::move(other.previous_address_)),
      environment_set_(std::exchange(other.environment_set_, false)) {
  // A moved-from optional still holds a value, so it is emptied explicitly.
  other.home_.reset();
}

PrivateKeyring::~PrivateKeyring() {
  stop();
}

// May run more than once, since the flag and the pids are cleared as it goes. `home_` is destroyed
// after the destructor's body, when both processes are gone.
void PrivateKeyring::stop() noexcept {
  if (environment_set_) {
    forget_cached_service();
    restore("DBUS_SESSION_BUS_ADDRESS", previous_address_);
    environment_set_ = false;
  }
  end_process(keyring_);
  end_process(bus_);
}

NoKeyring::NoKeyring() : previous_address_(environment_value("DBUS_SESSION_BUS_ADDRESS")) {
  // An address that leads nowhere makes connecting fail. Unsetting the variable would not do, as
  // GLib then looks for a session bus by other means.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quenby-no-bus", 1);
  forget_cached_service();
}

// Drops the connection again so that the next libsecret call uses the restored address.
NoKeyring::~NoKeyring() {
  forget_cached_service();
  restore("DBUS_SESSION_BUS_ADDRESS", previous_address_);
}

}  // namespace quenby::testing
