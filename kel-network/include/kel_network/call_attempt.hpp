// One call to the server as a series of attempts: the caller says how to make the call on a
// prepared context, the connection decides how many times and with which headers. The API client
// runs an attempt a second time after the server refused a stale session; the upload stream
// hands its attempt to whatever runner its connection carries.
#pragma once

#include <grpcpp/grpcpp.h>

#include <functional>
#include <optional>
#include <utility>

#include "kel_network/call_status.hpp"

namespace kel_network {

// The end of one attempt. `call_finished` says that a call was made on the context and finished
// (gRPC then holds the reply's header block); false when the attempt failed before it started.
struct AttemptOutcome {
  AttemptOutcome(grpc::Status status, bool call_finished = true)
      : status(std::move(status)), call_finished(call_finished) {}
  grpc::Status status;
  bool call_finished;
};

// What the caller does with one prepared context: make the call and return how it ended.
// `is_resend` is true for the second attempt.
using CallAttempt = std::function<AttemptOutcome(grpc::ClientContext& context, bool is_resend)>;

// Asked before a resend: nothing to resend, or the status to return instead (e.g. a request body
// that was too large to keep).
using ResendGate = std::function<std::optional<grpc::Status>()>;

// Runs the attempts of one call on contexts it prepares and returns the status of the call.
using CallRunner = std::function<grpc::Status(const CallAttempt& attempt, const ResendGate& gate)>;

// Puts on a fresh context the headers that every call of a connection carries.
using ContextPreparer = std::function<void(grpc::ClientContext& context)>;

// A preparer that adds `metadata`.
[[nodiscard]] ContextPreparer metadata_preparer(Metadata metadata);

// A runner that makes exactly one attempt, on a context carrying `metadata`; it never resends.
[[nodiscard]] CallRunner single_attempt_runner(Metadata metadata);
// The same on a context that `prepare` made ready.
[[nodiscard]] CallRunner prepared_attempt_runner(ContextPreparer prepare);

// True when the finished call on `context` was answered trailers-only: its status came in the
// response's one header block, with no headers sent before it. A refusal that follows response
// headers is not.
[[nodiscard]] bool is_trailers_only_reply(grpc::ClientContext& context);

}  // namespace kel_network
