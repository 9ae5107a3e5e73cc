// Authorization, session ids and the one resend after an invalid session.
#include "kel_api/intercepted_channel.hpp"

#include <algorithm>
#include <kel_helper/trace_context.hpp>
#include <kel_helper/tracing.hpp>
#include <kel_network/call_status.hpp>
#include <mutex>

#include "kel_api/utils.hpp"
#include "trace_targets.hpp"

namespace kel3_api {
namespace {

// Adds credentials to calls and sends a call once more when the server refuses its session. Clones
// of a channel share one SessionSlot, so an id learned from one reply serves the calls of all, and
// the slot's mutex lets them run on several threads. run_with_session_retry sets the order:
// configure, prepare_context, attempt, observe_reply, and after a refusal forget_session, the gate
// and the second attempt.
constexpr std::string_view kInvalidSession = "Invalid session";
constexpr std::string_view kSessionIdKey = "session_id";

using kel_helper::tracing::Level;

// Passes tab and the bytes 32 to 126; a line break (10) or a UTF-8 "é" (195, 169) fails.
bool is_visible_header_value(std::string_view value) {
  return std::ranges::all_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 32 && byte <= 126);
  });
}

}  // namespace

std::optional<std::string> SessionSlot::get() const {
  std::shared_lock lock(mutex_);
  return id_;
}

// An id that can't be sent in a header also removes the older one, so the next call uses user and
// password.
void SessionSlot::store(std::string_view id) {
  std::unique_lock lock(mutex_);
  if (is_visible_header_value(id)) {
    id_ = std::string(id);
  } else {
    id_.reset();
  }
}

void SessionSlot::clear() {
  std::unique_lock lock(mutex_);
  id_.reset();
}

std::string authorization_value(const AuthState& auth) {
  // The id is a copy taken once, so another call that clears the slot meanwhile can't affect this
  // header.
  if (auto id = auth.session_id->get()) {
    kel_helper::tracing::event(Level::debug, kCommonTraceTarget,
                               "Use a session id for authentication");
    return "Session " + *id;
  }
  kel_helper::tracing::event(Level::debug, kCommonTraceTarget,
                             "Use user/password for authentication");
  return "Basic " + utils::base64_encode(auth.user + ":" + auth.password);
}

// Code and text must both match exactly; other UNAUTHENTICATED replies, such as a wrong password,
// cause no resend.
bool is_invalid_session(const grpc::Status& status) {
  return status.error_code() == grpc::StatusCode::UNAUTHENTICATED &&
         status.error_message() == kInvalidSession;
}

InterceptedChannel::InterceptedChannel(AuthState auth,
                                       std::shared_ptr<kel_network::ChannelPool> channels,
                                       CallSettings settings)
    : auth_(std::move(auth)), channels_(std::move(channels)), settings_(settings) {}

InterceptedChannel InterceptedChannel::clone() const {
  return InterceptedChannel(auth_, channels_, settings_);
}

std::expected<kel_network::PooledChannel, grpc::Status> InterceptedChannel::ready_channel() const {
  kel_network::PooledChannel channel = channels_->lease();
  if (auto ready = wait_ready(channel); !ready) return std::unexpected(std::move(ready.error()));
  return channel;
}

// The deadline starts anew with each call, so waiting before a resend gets the full
// connect_timeout again.
std::expected<void, grpc::Status> InterceptedChannel::wait_ready(
    kel_network::PooledChannel& channel) const {
  auto ready =
      channel.wait_until_ready(std::chrono::system_clock::now() + settings_.connect_timeout);
  if (ready) return {};
  kel_helper::tracing::event(Level::warn, kCommonTraceTarget,
                             "The connection to the server failed: {}", ready.error().cause);
  return std::unexpected(kel_network::service_not_ready_status(
      display_text(utils::TransportError{std::move(ready.error().cause)})));
}

void InterceptedChannel::prepare_context(grpc::ClientContext& context) const {
  kel_helper::tracing::inject_trace_context(kel_helper::tracing::current_trace_context(),
                                            [&context](std::string name, std::string value) {
                                              // A trace value that no header can carry is left
                                              // out, and the call goes on without it.
                                              if (is_visible_header_value(value))
                                                context.AddMetadata(name, value);
                                            });
  context.AddMetadata("authorization", authorization_value(auth_));
}

void InterceptedChannel::observe_reply(const grpc::ClientContext& context) const {
  const auto& metadata = context.GetServerInitialMetadata();
  const auto found = metadata.find(std::string(kSessionIdKey));
  if (found == metadata.end()) return;
  kel_helper::tracing::event(Level::debug, kCommonTraceTarget, "Got a session_id");
  // The metadata value is not null-terminated, so its length has to be passed along.
  auth_.session_id->store(std::string_view(found->second.data(), found->second.size()));
}

void InterceptedChannel::forget_session() const {
  auth_.session_id->clear();
}

grpc::Status InterceptedChannel::run_with_session_retry(
    const std::function<void(grpc::ClientContext&)>& configure, const CallAttempt& attempt,
    const ResendGate& gate) const {
  grpc::Status status;
  bool trailers_only = false;
  {
    // A ClientContext serves a single call, so this one ends with the block and the resend gets
    // its own.
    grpc::ClientContext context;
    if (configure) configure(context);
    prepare_context(context);
    auto outcome = attempt(context, false);
    // Initial metadata may be read only once the call has it, hence the condition. For an
    // unfinished call trailers_only stays false, which rules out a resend.
    if (outcome.call_finished) {
      observe_reply(context);
      trailers_only = kel_network::is_trailers_only_reply(context);
    }
    status = std::move(outcome.status);
  }
  // The server refuses a stale session before it answers anything else; a refusal that follows
  // its response headers is no such refusal.
  if (!is_invalid_session(status) || !trailers_only) return status;

  // This must come before the second prepare_context, which would otherwise send the refused id
  // again; now it falls back to user and password.
  forget_session();
  kel_helper::tracing::event(Level::info, kCommonTraceTarget,
                             "Retry request due do invalid session");
  if (gate) {
    // A status from the gate replaces the refusal as the result and stops the resend; nullopt lets
    // it go ahead.
    if (auto instead = gate()) return *instead;
  }
  grpc::ClientContext context;
  if (configure) configure(context);
  prepare_context(context);
  // The true marks the resend for the attempt. Its status is final, even if the session is refused
  // again, so there is no loop.
  return attempt(context, true).status;
}

}  // namespace kel3_api
