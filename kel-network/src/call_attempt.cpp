// The runner of connections that know nothing of sessions (tests and benchmarks), and what a
// runner asks of a finished attempt.
#include "kel_network/call_attempt.hpp"

#include <grpcpp/support/client_callback.h>

namespace kel_network {
namespace {

// gRPC C++ tells a trailers-only response apart only to the reactors of its callback API (their
// OnReadInitialMetadataDone receives false); the blocking calls ask through the same reactor
// function.
class TrailersOnlyProbe final : public grpc::internal::ClientReactor {
 public:
  void OnDone(const grpc::Status&) override {}
};

}  // namespace

ContextPreparer metadata_preparer(Metadata metadata) {
  return [metadata = std::move(metadata)](grpc::ClientContext& context) {
    for (const auto& [key, value] : metadata) context.AddMetadata(key, value);
  };
}

CallRunner single_attempt_runner(Metadata metadata) {
  return prepared_attempt_runner(metadata_preparer(std::move(metadata)));
}

CallRunner prepared_attempt_runner(ContextPreparer prepare) {
  return [prepare = std::move(prepare)](const CallAttempt& attempt, const ResendGate&) {
    grpc::ClientContext context;
    if (prepare) prepare(context);
    return attempt(context, false).status;
  };
}

bool is_trailers_only_reply(grpc::ClientContext& context) {
  const grpc_call* call = context.c_call();
  return call != nullptr && TrailersOnlyProbe().InternalTrailersOnly(call);
}

}  // namespace kel_network
