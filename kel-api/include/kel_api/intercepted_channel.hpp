// The channels beneath every service client of one connection: it lends each call a channel of its
// own, puts the trace headers and the "authorization" header on each call, learns the session id
// the server hands out, and resends a call once when the server refuses it for an invalid session.
//
// gRPC C++ has no interceptor that can resend, so the resend lives in `run_with_session_retry`,
// which the unary call wrapper and the client-streaming create call both use: the caller supplies
// one attempt (make the call on the prepared context) and says whether its request can be sent
// again. The create call, which lives below the API client, reaches it as a
// kel_network::CallRunner.
#pragma once

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <expected>
#include <functional>
#include <kel_network/call_attempt.hpp>
#include <kel_network/channel_pool.hpp>
#include <kel_network/sending_geometry/create_call.hpp>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace kel3_api {

// Time limits of one connection. A server that accepts the connection but never answers ends a
// call with DEADLINE_EXCEEDED instead of keeping it waiting; an upload, which has no deadline,
// is watched for a server that stops answering instead, and waited for while the server is slow.
struct CallSettings {
  // For the connection at connect and for the channel to become ready before each call. A
  // refused connection or a failed handshake ends the wait at once; a channel that was connected
  // before makes one fresh attempt of a few seconds at most.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // For each unary call, counted from when it is sent.
  std::chrono::milliseconds unary_timeout{std::chrono::seconds(60)};
  // An upload during which the server neither takes a message nor answers the version call,
  // asked on a connection of its own, for this long is cancelled.
  std::chrono::milliseconds upload_stall_timeout{
      kel_network::sending_geometry::kDefaultStallTimeout};
  // While a call runs, the connection is pinged after this long without traffic, and closed when
  // a ping stays unanswered for keepalive_timeout: a dead peer ends the call instead of hanging it.
  std::chrono::milliseconds keepalive_time{std::chrono::seconds(60)};
  std::chrono::milliseconds keepalive_timeout{std::chrono::seconds(20)};
};

// The session id the server handed out, shared by every channel clone of one connection.
class SessionSlot {
 public:
  [[nodiscard]] std::optional<std::string> get() const;
  // Stores the id when every byte is visible ASCII or a tab; otherwise forgets the stored id.
  void store(std::string_view id);
  void clear();

 private:
  mutable std::shared_mutex mutex_;
  std::optional<std::string> id_;
};

// Who the calls of a connection are made as. Never printed: it holds the password.
struct AuthState {
  std::string user;
  std::string password;
  std::shared_ptr<SessionSlot> session_id;
};

// The value of the "authorization" header: "Session <id>" once an id is stored, otherwise
// "Basic " and the Base64 of user, ":" and password.
[[nodiscard]] std::string authorization_value(const AuthState& auth);

// True for the server's refusal of a stale session: UNAUTHENTICATED with exactly
// "Invalid session".
[[nodiscard]] bool is_invalid_session(const grpc::Status& status);

// The attempt vocabulary of the network layer, under the names the API client's callers use.
using kel_network::AttemptOutcome;
using kel_network::CallAttempt;
using kel_network::ResendGate;

class InterceptedChannel {
 public:
  InterceptedChannel(AuthState auth, std::shared_ptr<kel_network::ChannelPool> channels,
                     CallSettings settings);

  // Shares the channels and the session slot.
  [[nodiscard]] InterceptedChannel clone() const;

  [[nodiscard]] const std::shared_ptr<kel_network::ChannelPool>& channels() const {
    return channels_;
  }
  [[nodiscard]] const CallSettings& settings() const { return settings_; }

  // A channel for one call, once it is connected.
  [[nodiscard]] std::expected<kel_network::PooledChannel, grpc::Status> ready_channel() const;

  // Waits until `channel` is connected, at most the connect timeout: the UNKNOWN status
  // "Service was not ready: transport error" when it is not, or at once when the connection
  // attempt fails; the cause goes to the trace.
  [[nodiscard]] std::expected<void, grpc::Status> wait_ready(
      kel_network::PooledChannel& channel) const;

  // Adds the trace headers of the operation in progress (when a trace context exists) and the
  // "authorization" header to a fresh context.
  void prepare_context(grpc::ClientContext& context) const;

  // Stores the session id of a reply's header block ("session_id"), when it has one; only for a
  // context whose call has finished. gRPC hands
  // over no header block for a reply that failed without sending headers, so such a refusal never
  // changes the session.
  void observe_reply(const grpc::ClientContext& context) const;

  // Forgets the session id: the next call authorizes with user name and password.
  void forget_session() const;

  // One call with the session retry: prepares a context, runs the attempt, learns the session id;
  // after a trailers-only "Invalid session" refusal forgets the session and, unless the gate
  // objects, runs the attempt once more on a fresh context. The gate is where the caller waits
  // for its channel to be ready again. The second reply is returned as it is. A refusal that came
  // after response headers is returned as it is. `configure` sets deadlines and other options on
  // each fresh context.
  [[nodiscard]] grpc::Status run_with_session_retry(
      const std::function<void(grpc::ClientContext&)>& configure, const CallAttempt& attempt,
      const ResendGate& gate = {}) const;

 private:
  AuthState auth_;
  std::shared_ptr<kel_network::ChannelPool> channels_;
  CallSettings settings_;
};

}  // namespace kel3_api
