// The command bridge.
//
// The message handler lives in a script world of its own, and its script is injected
// only into the top-level document of the app's origin. The page therefore never
// holds the handler itself: it sends each call as a DOM event that this script
// forwards, and gets the answer back the same way. A frame or a foreign document
// cannot reach the native side at all.
#include "command_bridge.hpp"

#include <memory>
#include <nlohmann/json.hpp>

#include "page_scripts.hpp"
#include "quenby/command_table.hpp"
#include "quenby/shell/gobject_ptr.hpp"
#include "quenby/shell/main_thread.hpp"

namespace quenby {
namespace {

constexpr const char* handler_name = "quenby";
constexpr const char* bridge_world = "quenby-bridge";

// Forwards "quenby:invoke" events as messages and answers with "quenby:reply" events.
// Only strings cross between the page's world and this one. The native side answers every call
// with a text, which WebKit gives this script as the message's rejection.
constexpr const char* bridge_script = R"js(
(() => {
  const handler = window.webkit.messageHandlers.quenby;
  const answer = (id, reply) =>
    document.dispatchEvent(new CustomEvent("quenby:reply", {
      detail: JSON.stringify(Object.assign({ id }, reply)),
    }));
  // The native side's JSON text; WebKit's own rejections are plain texts.
  const replyOf = (error) => {
    const text = String(error && error.message !== undefined ? error.message : error);
    try {
      const reply = JSON.parse(text);
      if (reply && typeof reply === "object" && ("ok" in reply || "err" in reply)) return reply;
    } catch {}
    return { err: text };
  };
  document.addEventListener("quenby:invoke", (event) => {
    if (typeof event.detail !== "string") return;
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch {
      return;
    }
    if (!call || typeof call.id !== "number") return;
    handler.postMessage(JSON.stringify({ command: call.command, args: call.args })).then(
      () => answer(call.id, { err: "The call was answered without a text" }),
      (error) => answer(call.id, replyOf(error)));
  });
})();
)js";

void unref_reply(WebKitScriptMessageReply* reply) {
  webkit_script_message_reply_unref(reply);
}
using ReplyPtr = RefPtr<WebKitScriptMessageReply, unref_reply>;

// The reply travels back as JSON text: {"ok": value} or {"err": text}.
std::string reply_text(const CommandOutcome& outcome) {
  nlohmann::json reply;
  if (outcome) {
    reply["ok"] = *outcome;
  } else {
    reply["err"] = outcome.error();
  }
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// An answer as a script value has to be made in a script context. WebKit gives each call in a
// context it shares between calls and ends itself once it has been idle for ten seconds, and
// expects answers made in the context it holds at the time: a value made in the context of a call
// that took longer, and the end of that context's script machine when the answer let go of it,
// ended the application inside JavaScriptCore. A text is no script value: the native side keeps
// no script context at all.
void send_reply(WebKitScriptMessageReply* reply, const std::string& text) {
  webkit_script_message_reply_return_error_message(reply, text.c_str());
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer user_data) {
  const auto& context = *static_cast<const CommandContext*>(user_data);
  auto held_reply = ReplyPtr::adopt(webkit_script_message_reply_ref(reply));

  std::string text;
  if (jsc_value_is_string(message)) {
    char* raw = jsc_value_to_string(message);
    text = raw;
    g_free(raw);
  }
  const auto call = nlohmann::json::parse(text, nullptr, false);
  if (!call.is_object() || !call.contains("command") || !call["command"].is_string()) {
    send_reply(reply, reply_text(std::unexpected("malformed command call")));
    return TRUE;
  }

  // The reply is WebKit's, and one that ends unanswered answers itself with a script value: the
  // responder runs this function on the main thread and ends it there too, wherever the call is
  // answered or dropped.
  Responder responder(
      [shared_reply = std::make_shared<ReplyPtr>(std::move(held_reply))](CommandOutcome outcome) {
        send_reply(shared_reply->get(), reply_text(outcome));
      },
      run_on_main_thread);
  invoke_command(context,
                 CommandCall{call["command"].get<std::string>(),
                             call.contains("args") ? call["args"] : nlohmann::json::object(),
                             std::move(responder), context.pages->current()});
  return TRUE;
}

}  // namespace

void install_command_bridge(WebKitUserContentManager* manager, const CommandContext& context) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name,
                                                                         bridge_world);
  g_signal_connect(manager, "script-message-with-reply-received::quenby", G_CALLBACK(on_message),
                   const_cast<CommandContext*>(&context));

  const auto script = app_document_script(bridge_script, bridge_world);
  webkit_user_content_manager_add_script(manager, script.get());
}

}  // namespace quenby
