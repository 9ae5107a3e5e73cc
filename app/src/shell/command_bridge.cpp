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
// Only strings cross between the page's world and this one.
constexpr const char* bridge_script = R"js(
(() => {
  const handler = window.webkit.messageHandlers.quenby;
  const answer = (id, reply) =>
    document.dispatchEvent(new CustomEvent("quenby:reply", {
      detail: JSON.stringify(Object.assign({ id }, reply)),
    }));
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
      (reply) => answer(call.id, JSON.parse(reply)),
      (error) => answer(call.id, { err: String(error && error.message ? error.message : error) }));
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

void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
  auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context, text.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer user_data) {
  const auto& context = *static_cast<const CommandContext*>(user_data);
  auto held_reply = ReplyPtr::adopt(webkit_script_message_reply_ref(reply));
  auto js_context = ref_gobject(jsc_value_get_context(message));

  std::string text;
  if (jsc_value_is_string(message)) {
    char* raw = jsc_value_to_string(message);
    text = raw;
    g_free(raw);
  }
  const auto call = nlohmann::json::parse(text, nullptr, false);
  if (!call.is_object() || !call.contains("command") || !call["command"].is_string()) {
    send_reply(reply, js_context.get(), reply_text(std::unexpected("malformed command call")));
    return TRUE;
  }

  // The reply and the script context are WebKit's, and the context may hold the last reference
  // to its whole JavaScriptCore machine (WebKit drops its own once its context has been idle for
  // a while): the responder runs this function on the main thread and ends it there too, wherever
  // the call is answered or dropped.
  Responder responder(
      [shared_reply = std::make_shared<ReplyPtr>(std::move(held_reply)),
       shared_context = std::make_shared<GObjectPtr<JSCContext>>(std::move(js_context))](
          CommandOutcome outcome) {
        send_reply(shared_reply->get(), shared_context->get(), reply_text(outcome));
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
