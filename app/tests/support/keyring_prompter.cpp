// The prompter's side of GNOME Keyring's prompt protocol: the keyring begins prompting with its
// callback object, the prompter says it is ready and opens the secret exchange, the keyring
// performs a prompt with its side of the exchange and waits for the answer ("yes" with the
// password sent through the exchange, or "no"), then stops prompting and is told that the
// prompter is done.
#include "keyring_prompter.hpp"

#define GCR_API_SUBJECT_TO_CHANGE
#include <gcr/gcr-base.h>

#include <utility>

namespace quenby::testing {
namespace {

// Plays a prompter on a D-Bus connection, with a loop thread that takes the keyring's calls while
// the test's thread decides the answers. Incoming calls go through on_method_call to begin, stop
// or the open prompt, and outgoing ones leave through call_back. Both threads share the state
// behind mutex_: the open flag, the standing answers, the queue of promptings and the secret
// exchange. A lock is let go before begin is called or a D-Bus call is sent, since begin takes the
// mutex itself.
constexpr const char* kPrompterName = "org.gnome.keyring.SystemPrompter";
constexpr const char* kPrompterPath = "/org/gnome/keyring/Prompter";
constexpr const char* kCallbackInterface = "org.gnome.keyring.internal.Prompter.Callback";
// GDBus checks incoming calls against this description and refuses arguments of other types before
// on_method_call sees them. The positions read there follow from it: callback is argument 0 of
// each method, exchange is argument 3 of PerformPrompt.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.gnome.keyring.internal.Prompter">
    <method name="BeginPrompting"><arg name="callback" type="o" direction="in"/></method>
    <method name="PerformPrompt">
      <arg name="callback" type="o" direction="in"/>
      <arg name="type" type="s" direction="in"/>
      <arg name="properties" type="a{sv}" direction="in"/>
      <arg name="exchange" type="s" direction="in"/>
    </method>
    <method name="StopPrompting"><arg name="callback" type="o" direction="in"/></method>
  </interface>
</node>)";

// A reply with no properties; a cancelled prompt carries no secret, and no exchange.
GVariant* ready_arguments(const char* reply, const std::string& exchange) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  // The "a{sv}" format consumes the builder, so it needs no clearing. The result is a floating
  // reference, which the D-Bus call it is passed to takes over.
  return g_variant_new("(sa{sv}s)", reply, &properties, exchange.c_str());
}

// Takes a text GLib allocated.
std::string taken_text(gchar* text) {
  std::string taken = text != nullptr ? text : "";
  g_free(text);
  return taken;
}

std::string callback_path(GVariant* parameters) {
  const gchar* path = nullptr;
  // "&o" lends a pointer into the parameters, so the path is copied into the returned string and
  // does not depend on their lifetime.
  g_variant_get_child(parameters, 0, "&o", &path);
  return path != nullptr ? path : "";
}

// Frees the error it is given. Only the local pointer is reset, so the caller must not use its own
// afterwards; start returns right after each use.
std::string error_text(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

}  // namespace

std::expected<std::unique_ptr<KeyringPrompter>, std::string> KeyringPrompter::start(
    const std::string& bus_address) {
  // Held by the smart pointer from the beginning, so that each early return below runs the
  // destructor, which copes with whatever members are still null.
  std::unique_ptr<KeyringPrompter> prompter(new KeyringPrompter());
  prompter->context_ = g_main_context_new();
  prompter->loop_ = g_main_loop_new(prompter->context_, FALSE);

  GError* error = nullptr;
  prompter->connection_ = g_dbus_connection_new_for_address_sync(
      bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (prompter->connection_ == nullptr) return std::unexpected(error_text(error));

  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (node == nullptr) return std::unexpected(error_text(error));
  static const GDBusInterfaceVTable vtable = {
      &KeyringPrompter::on_method_call, nullptr, nullptr, {}};
  // Method calls arrive in the context that is the thread's default while registering.
  g_main_context_push_thread_default(prompter->context_);
  // The object is registered before the name is requested, so whoever finds the name also finds
  // the object. Calls that arrive before the thread starts wait in context_ until the loop runs.
  prompter->registration_ =
      g_dbus_connection_register_object(prompter->connection_, kPrompterPath, node->interfaces[0],
                                        &vtable, prompter.get(), nullptr, &error);
  g_main_context_pop_thread_default(prompter->context_);
  g_dbus_node_info_unref(node);
  if (prompter->registration_ == 0) return std::unexpected(error_text(error));

  // With this flag the bus refuses a taken name at once instead of queueing the request. The reply
  // is then 1 for a new owner, or 3 when another connection holds the name, which ends in the
  // error below.
  constexpr guint32 kDoNotQueue = 4;
  constexpr guint32 kPrimaryOwner = 1;
  GVariant* reply = g_dbus_connection_call_sync(
      prompter->connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", kPrompterName, kDoNotQueue),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (reply == nullptr) return std::unexpected(error_text(error));
  guint32 outcome = 0;
  g_variant_get(reply, "(u)", &outcome);
  g_variant_unref(reply);
  if (outcome != kPrimaryOwner) return std::unexpected("the prompter's name is taken");

  prompter->thread_ = std::thread([loop = prompter->loop_, context = prompter->context_] {
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
  });
  return prompter;
}

KeyringPrompter::~KeyringPrompter() {
  if (thread_.joinable()) {
    // Quitting from inside the loop's own context: a quit before the loop runs is not lost.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    // The join comes before anything is released: the loop thread's handlers use the connection,
    // the exchange and this object.
    thread_.join();
  }
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
  if (connection_ != nullptr) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  if (exchange_ != nullptr) g_object_unref(exchange_);
  if (loop_ != nullptr) g_main_loop_unref(loop_);
  if (context_ != nullptr) g_main_context_unref(context_);
}

bool KeyringPrompter::prompt_open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

std::size_t KeyringPrompter::prompts_shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

void KeyringPrompter::cancel() {
  std::unique_lock lock(mutex_);
  // The lock is handed over, and reply releases it if a prompt was open; otherwise it is released
  // when this method returns.
  reply(lock, "no", std::nullopt);
}

void KeyringPrompter::cancel_prompts_at_once(bool at_once) {
  std::unique_lock lock(mutex_);
  cancel_at_once_ = at_once;
  answer_at_once(lock);
}

void KeyringPrompter::answer_prompts_at_once(std::optional<std::string> password) {
  std::unique_lock lock(mutex_);
  password_at_once_ = std::move(password);
  answer_at_once(lock);
}

// Cancel outranks a password: with both set, the answer is "no". An empty password is still a
// password, so it is answered with "yes"; only an absent one leaves the prompt open.
void KeyringPrompter::answer_at_once(std::unique_lock<std::mutex>& lock) {
  if (cancel_at_once_) {
    reply(lock, "no", std::nullopt);
  } else if (password_at_once_) {
    reply(lock, "yes", password_at_once_);
  }
}

void KeyringPrompter::reply(std::unique_lock<std::mutex>& lock, const char* answer,
                            const std::optional<std::string>& password) {
  if (!open_) return;
  // Cleared before the lock is released, so a prompt gets one answer: of two cancel() calls in a
  // row, the first sends "no" and the second returns above.
  open_ = false;
  // Made while the lock is held, because begin replaces exchange_ on the loop thread. A "no" has
  // no password, so its exchange text stays empty.
  const std::string exchange =
      password && exchange_ != nullptr
          ? taken_text(gcr_secret_exchange_send(exchange_, password->c_str(),
                                                static_cast<gssize>(password->size())))
          : std::string();
  const Callback callback = prompting_.value_or(Callback{});
  // From here the lock is no longer held, so callers must not touch guarded members after reply
  // returns.
  lock.unlock();
  call_back(callback.caller, callback.path, "PromptReady", ready_arguments(answer, exchange));
}

void KeyringPrompter::begin(Callback callback) {
  std::string begun;
  {
    std::lock_guard lock(mutex_);
    // Each prompting gets a fresh exchange, and the one from the prompting before is released
    // first. The callback is copied into prompting_, not moved, because the call below still needs
    // it.
    if (exchange_ != nullptr) g_object_unref(exchange_);
    exchange_ = gcr_secret_exchange_new(nullptr);
    begun = taken_text(gcr_secret_exchange_begin(exchange_));
    prompting_ = callback;
  }
  call_back(callback.caller, callback.path, "PromptReady", ready_arguments("", begun));
}

// With A under way and B and C waiting, stopping A moves B into next, leaves C in the queue and
// begins B after A has been told PromptDone. Stopping C instead only removes it from the queue. A
// prompt still open when its prompting stops is closed without an answer, so a later cancel()
// finds nothing to do.
void KeyringPrompter::stop(const Callback& callback) {
  std::optional<Callback> next;
  {
    std::lock_guard lock(mutex_);
    if (prompting_ == callback) {
      prompting_.reset();
      open_ = false;
      if (!waiting_.empty()) {
        next = std::move(waiting_.front());
        waiting_.pop_front();
      }
    } else {
      std::erase(waiting_, callback);
    }
  }
  call_back(callback.caller, callback.path, "PromptDone", g_variant_new("()"));
  if (next) begin(std::move(*next));
}

void KeyringPrompter::call_back(const std::string& sender, const std::string& path,
                                const char* method, GVariant* arguments) {
  // The call takes over the floating arguments. With no callback given, a failure goes unnoticed,
  // and the flag keeps the bus from starting a service just to receive the call.
  g_dbus_connection_call(connection_, sender.c_str(), path.c_str(), kCallbackInterface, method,
                         arguments, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr,
                         nullptr);
}

void KeyringPrompter::on_method_call(GDBusConnection*, const gchar* sender, const gchar*,
                                     const gchar*, const gchar* method_name, GVariant* parameters,
                                     GDBusMethodInvocation* invocation, gpointer self_pointer) {
  auto* self = static_cast<KeyringPrompter*>(self_pointer);
  const std::string method = method_name;
  Callback callback{sender != nullptr ? sender : "", callback_path(parameters)};
  // The keyring's call is answered before it is acted on, whatever the method: the outcome travels
  // separately, as PromptReady or PromptDone.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("()"));
  if (method == "BeginPrompting") {
    {
      std::lock_guard lock(self->mutex_);
      if (self->prompting_) {
        self->waiting_.push_back(std::move(callback));
        return;
      }
    }
    self->begin(std::move(callback));
  } else if (method == "PerformPrompt") {
    const gchar* received = nullptr;
    g_variant_get_child(parameters, 3, "&s", &received);
    std::unique_lock lock(self->mutex_);
    // A prompt from a callback that is not the one under way is dropped and not counted. An empty
    // prompting_ equals no callback, so the same holds when nothing is under way.
    if (self->prompting_ != callback) return;
    self->open_ = true;
    ++self->shown_;
    // The keyring's side of the exchange, which a password is sent with.
    if (self->exchange_ != nullptr && received != nullptr) {
      (void)gcr_secret_exchange_receive(self->exchange_, received);
    }
    // Comes after the receive, because a password can be sent only once the keyring's side of the
    // exchange is known. It may release the lock, so nothing guarded is touched after it.
    self->answer_at_once(lock);
  } else if (method == "StopPrompting") {
    self->stop(callback);
  }
}

}  // namespace quenby::testing
