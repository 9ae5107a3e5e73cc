// A keyring prompter of the test's own on a private bus. GNOME Keyring shows its windows (unlock
// a keyring, choose a password for a new one) through the prompter that owns
// "org.gnome.keyring.SystemPrompter"; this one takes that name and keeps every prompt open until
// the test answers it, as a user who presses Cancel or one who types a password and continues.
// The password travels as the desktop's prompter sends it, through GCR's secret exchange. No
// window ever shows.
#pragma once

#include <gio/gio.h>

#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

typedef struct _GcrSecretExchange GcrSecretExchange;

namespace quenby::testing {

class KeyringPrompter {
 public:
  // Connects to the bus at `bus_address` and owns the prompter's name there. Must run before
  // the keyring daemon first prompts, or the bus starts the desktop's own prompter instead.
  [[nodiscard]] static std::expected<std::unique_ptr<KeyringPrompter>, std::string> start(
      const std::string& bus_address);

  KeyringPrompter(const KeyringPrompter&) = delete;
  KeyringPrompter& operator=(const KeyringPrompter&) = delete;
  ~KeyringPrompter();

  // Whether a prompt is shown now, waiting for its answer.
  [[nodiscard]] bool prompt_open() const;
  // How many prompts were shown so far.
  [[nodiscard]] std::size_t prompts_shown() const;
  // Answers the open prompt with Cancel; nothing when none is open.
  void cancel();
  // Whether every prompt is answered with Cancel as soon as it is shown; the prompt open now is
  // answered at once.
  void cancel_prompts_at_once(bool at_once);
  // Answers every prompt with `password` as soon as it is shown, the prompt open now at once;
  // none: prompts wait for the test again.
  void answer_prompts_at_once(std::optional<std::string> password);

 private:
  KeyringPrompter() = default;
  static void on_method_call(GDBusConnection* connection, const gchar* sender,
                             const gchar* object_path, const gchar* interface_name,
                             const gchar* method_name, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  // Calls the keyring's callback object `path` of `sender`; the answer is not waited for.
  void call_back(const std::string& sender, const std::string& path, const char* method,
                 GVariant* arguments);
  // Answers the open prompt as the test said, if it said; called with `mutex_` held.
  void answer_at_once(std::unique_lock<std::mutex>& lock);
  // Answers the open prompt with `reply` and, for "yes", the password; releases `lock`.
  void reply(std::unique_lock<std::mutex>& lock, const char* reply,
             const std::optional<std::string>& password);

  // A keyring's callback object: the bus name of its sender and its path.
  struct Callback {
    std::string caller;
    std::string path;
    bool operator==(const Callback&) const = default;
  };
  // Starts the prompting of `callback`: a new secret exchange, told to the keyring.
  void begin(Callback callback);
  // Ends the prompting of `callback`, under way or waiting, and begins the next one waiting.
  void stop(const Callback& callback);

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  bool open_ = false;
  bool cancel_at_once_ = false;
  std::optional<std::string> password_at_once_;
  std::size_t shown_ = 0;
  // One prompting at a time, as the desktop's prompter does: a keyring that asks while another
  // prompting is under way waits for its turn, so no two share the exchange or the open prompt.
  std::optional<Callback> prompting_;
  std::deque<Callback> waiting_;
  // The secret exchange with the keyring of the prompting under way.
  GcrSecretExchange* exchange_ = nullptr;
};

}  // namespace quenby::testing
