// What every call passes before its method runs: it is recorded, delayed, refused by an
// injected fault, or authorized as a user. The gate also ends the call's record.
#pragma once

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "fault_plan.hpp"
#include "kel_testing/store.hpp"
#include "request_log.hpp"

namespace kel_testing {

// Wakes delayed calls when the server stops, so that shutting down never waits for a delay.
class StopSignal {
 public:
  void stop();
  // Waits for `delay`; false when the call was cancelled or the server stopped first.
  bool wait(grpc::ServerContext* context, std::chrono::milliseconds delay);
  [[nodiscard]] bool stopped();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
};

// How a fault changes the reply of a call answered with OK.
struct ReplyShape {
  // The method's own reply is not sent; `bytes` go in its place, or no message at all.
  bool replaced = false;
  std::optional<std::string> bytes;
  std::size_t padded_size = 0;
  std::size_t copies = 1;
  bool compressed = false;
  bool flagged_compressed = false;
};

// The shape a fault gives the reply, if it changes it at all.
[[nodiscard]] std::optional<ReplyShape> reply_shape_of(const Fault& fault);

struct AdmittedCall {
  std::size_t record = 0;
  User caller;
  std::optional<PreparedFault> fault;
};

class CallGate {
 public:
  CallGate(Store& store, FaultPlan& faults, RequestLog& log, StopSignal& stop)
      : store_(store), faults_(faults), log_(log), stop_(stop) {}

  // A refused call's record is finished and its status returned.
  std::variant<grpc::Status, AdmittedCall> admit(grpc::ServerContext* context, Method method,
                                                 std::string message);

  grpc::Status finish(std::size_t record, grpc::ServerContext* context, grpc::Status status,
                      bool error_envelope = false);

  void count_stream_message(std::size_t record);

  // Waits until a call of `method` that began after the call of `record` has been answered; false
  // when the call was cancelled or the server stopped first.
  bool wait_for_answered(grpc::ServerContext* context, Method method, std::size_t record);

  // The reply shape that the call's fault asked for, once; none for every other call.
  std::optional<ReplyShape> take_reply_shape(const grpc::ServerContext* context);

  Store& store() { return store_; }
  StopSignal& stop_signal() { return stop_; }

  // The frame of every unary method: admission, an injected error envelope, then `body`, which
  // fills the reply's payload or returns the server's error record.
  template <typename Request, typename Reply, typename Body>
  grpc::Status unary(grpc::ServerContext* context, Method method, const Request& request,
                     Reply* reply, Body&& body) {
    auto admission = admit(context, method, request.SerializeAsString());
    if (auto* refusal = std::get_if<grpc::Status>(&admission)) return *refusal;
    const auto& call = std::get<AdmittedCall>(admission);
    if (call.fault && call.fault->error_record) {
      *reply->mutable_error() = *call.fault->error_record;
      return finish(call.record, context, grpc::Status::OK, true);
    }
    std::optional<proto::Error> failure = body(call.caller, *reply->mutable_response());
    if (failure) *reply->mutable_error() = std::move(*failure);
    return finish(call.record, context, grpc::Status::OK, failure.has_value());
  }

 private:
  std::variant<grpc::Status, User> authorize(grpc::ServerContext* context);

  Store& store_;
  FaultPlan& faults_;
  RequestLog& log_;
  StopSignal& stop_;
  std::mutex shapes_mutex_;
  std::map<const grpc::ServerContext*, ReplyShape> shapes_;
};

}  // namespace kel_testing
