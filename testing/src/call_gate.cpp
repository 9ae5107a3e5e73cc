// Recording, delays, injected refusals and authorization, shared by all twelve methods.
#include "call_gate.hpp"

#include <algorithm>

#include "authorization.hpp"

namespace kel_testing {
namespace {

// The client retries exactly once on this text with this code, so it must stay verbatim.
constexpr const char* kInvalidSession = "Invalid session";

// Custom initial metadata makes gRPC send the response headers on their own, ahead of the status.
constexpr const char* kHeadersFirstKey = "kel-test-server-fault";

// Long delays are waited for in short slices so that a cancelled call is noticed soon.
constexpr std::chrono::milliseconds kCancelCheckInterval{20};

// A `string_ref` need not end in NUL, so the copy goes by its length.
std::string text_of(grpc::string_ref text) {
  return std::string(text.data(), text.size());
}

}  // namespace

// Translates the fault's reply options and then compares the result with an untouched shape, so
// that a fault which only delays or refuses yields no shape. A new option must also join that
// comparison, or a fault using it alone would be dropped.
std::optional<ReplyShape> reply_shape_of(const Fault& fault) {
  ReplyShape shape;
  shape.replaced = fault.reply_bytes || fault.no_reply_message;
  shape.bytes = fault.reply_bytes;
  shape.padded_size = fault.reply_size.value_or(0);
  // Counts the normal reply as well: 2 extra messages make 3 copies.
  shape.copies = 1 + fault.extra_reply_messages;
  shape.compressed = fault.compress_reply;
  shape.flagged_compressed = fault.flag_compressed_without_encoding;
  if (!shape.replaced && shape.padded_size == 0 && shape.copies == 1 && !shape.compressed &&
      !shape.flagged_compressed) {
    return std::nullopt;
  }
  return shape;
}

void StopSignal::stop() {
  {
    // Setting the flag under the mutex keeps a waiter from missing the stop between its check of
    // `stopped_` and its sleep.
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
}

// Sleeps in slices until the deadline and checks stop, cancellation and time again after each one.
// A delay of 50 ms wakes after about 20, 40 and 50 ms. `wait_for` releases the mutex while it
// sleeps, so `stop` and other delayed calls can get in, and an early wake-up only costs another
// round.
bool StopSignal::wait(grpc::ServerContext* context, std::chrono::milliseconds delay) {
  const auto deadline = std::chrono::steady_clock::now() + delay;
  std::unique_lock lock(mutex_);
  while (!stopped_) {
    if (context->IsCancelled()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return true;
    changed_.wait_for(
        lock, std::min<std::chrono::steady_clock::duration>(deadline - now, kCancelCheckInterval));
  }
  return false;
}

bool StopSignal::stopped() {
  std::lock_guard lock(mutex_);
  return stopped_;
}

bool CallGate::wait_for_answered(grpc::ServerContext* context, Method method, std::size_t record) {
  return log_.wait_for_answered(method, record,
                                [&] { return context->IsCancelled() || stop_.stopped(); });
}

// Runs the checks in a fixed order: record, delay, injected refusals, authorization. Every refusal
// leaves through `finish`, which closes the record; an admitted call keeps its record open, and
// whoever receives the `AdmittedCall` must finish it.
std::variant<grpc::Status, AdmittedCall> CallGate::admit(grpc::ServerContext* context,
                                                         Method method, std::string message) {
  RecordedRequest record;
  record.method = method;
  record.message = std::move(message);
  record.peer = context->peer();
  bool has_authorization = false;
  std::string authorization_value;
  for (const auto& [key, value] : context->client_metadata()) {
    record.metadata.emplace_back(text_of(key), text_of(value));
    // If the header is repeated, the first value decides the recorded scheme, while the metadata
    // list keeps them all.
    if (key == "authorization" && !has_authorization) {
      has_authorization = true;
      authorization_value = text_of(value);
    }
  }
  record.authorization_scheme = std::string(
      authorization::scheme_name(authorization::parse(has_authorization, authorization_value)));
  // The record begins before the fault is taken and waited for, so a call is already logged during
  // its delay. The index ties all later updates to it.
  const std::size_t index = log_.begin(std::move(record));

  // Taken before authorization, so a call that is then refused for its credentials has taken its
  // fault as well.
  auto fault = faults_.take(method);
  // Initial metadata has to be added before any of the response is sent, hence ahead of the delay
  // and the refusals.
  if (fault && fault->fault.headers_first) context->AddInitialMetadata(kHeadersFirstKey, "headers");
  if (fault && fault->fault.delay.count() > 0 && !stop_.wait(context, fault->fault.delay)) {
    return finish(index, context,
                  grpc::Status(grpc::StatusCode::CANCELLED, "The call ended during its delay"));
  }
  if (fault && fault->fault.invalid_session) {
    return finish(index, context, grpc::Status(grpc::StatusCode::UNAUTHENTICATED, kInvalidSession));
  }
  // A status combined with `end_stream_after` does not refuse the call here; it travels on inside
  // `AdmittedCall`. An invalid session, tested above, wins over a plain status.
  if (fault && fault->fault.status && !fault->fault.end_stream_after) {
    const auto& status = *fault->fault.status;
    return finish(index, context,
                  grpc::Status(static_cast<grpc::StatusCode>(status.code), status.message));
  }
  auto authorized = authorize(context);
  if (auto* refusal = std::get_if<grpc::Status>(&authorized)) {
    return finish(index, context, *refusal);
  }
  auto caller = std::get<User>(std::move(authorized));
  // The name is known only after authorization, so a call refused above gets no user from here.
  log_.update(index, [&](RecordedRequest& recorded) { recorded.user = caller.name; });
  if (auto shape = fault ? reply_shape_of(fault->fault) : std::nullopt) {
    // The shape is filed under the context's address, which `take_reply_shape` must be given to
    // find it again. Calls run on several threads, so both take the mutex.
    std::lock_guard lock(shapes_mutex_);
    shapes_[context] = std::move(*shape);
  }
  return AdmittedCall{index, std::move(caller), std::move(fault)};
}

// Accepts a known session id or a matching user name and password. Only the password path opens a
// session; its id goes back in the initial metadata, for the client to send with "Session " on
// later calls.
std::variant<grpc::Status, User> CallGate::authorize(grpc::ServerContext* context) {
  const auto& metadata = context->client_metadata();
  const auto header = metadata.find("authorization");
  const auto credentials = authorization::parse(
      header != metadata.end(), header != metadata.end() ? text_of(header->second) : "");
  const auto refuse = [](const char* message) {
    return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, message);
  };
  if (std::holds_alternative<authorization::Missing>(credentials)) {
    return refuse("Missing authorization header");
  }
  if (const auto* session = std::get_if<authorization::Session>(&credentials)) {
    if (auto user = store_.user_of_session(session->id)) return *std::move(user);
    // The same code and text as the injected fault in `admit`, so a client cannot tell the two
    // apart.
    return refuse(kInvalidSession);
  }
  const auto* basic = std::get_if<authorization::Basic>(&credentials);
  if (basic == nullptr) return refuse("Malformed authorization header");
  // The user is copied out inside the callback, so no pointer into the store's data outlives the
  // read.
  auto user = store_.read([&](const StoreData& data) -> std::optional<User> {
    const User* found = data.user_by_name(basic->user);
    if (found == nullptr || found->password != basic->password) return std::nullopt;
    return *found;
  });
  if (!user) return refuse("Invalid user name or password");
  const auto session_id = store_.open_session(user->id);
  if (!session_id) {
    return grpc::Status(grpc::StatusCode::INTERNAL, "The server could not make a session id");
  }
  context->AddInitialMetadata("session_id", *session_id);
  return *std::move(user);
}

// Closes the record and hands the status back unchanged, so that callers can write `return
// finish(...)`. `error_envelope` marks calls whose status is OK although the reply carries an
// error record.
grpc::Status CallGate::finish(std::size_t record, grpc::ServerContext* context, grpc::Status status,
                              bool error_envelope) {
  log_.finish(record, static_cast<int>(status.error_code()), status.error_message(), error_envelope,
              context->IsCancelled());
  return status;
}

void CallGate::count_stream_message(std::size_t record) {
  log_.update(record, [](RecordedRequest& recorded) { ++recorded.stream_messages; });
}

std::optional<ReplyShape> CallGate::take_reply_shape(const grpc::ServerContext* context) {
  std::lock_guard lock(shapes_mutex_);
  const auto found = shapes_.find(context);
  if (found == shapes_.end()) return std::nullopt;
  // Moved out before the erase destroys the entry. A second call with the same context finds
  // nothing.
  auto shape = std::move(found->second);
  shapes_.erase(found);
  return shape;
}

}  // namespace kel_testing
