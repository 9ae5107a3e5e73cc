// The runner of connections that know nothing of sessions: tests and benchmarks.
#include "kel_network/call_attempt.hpp"

namespace kel_network {

CallRunner single_attempt_runner(Metadata metadata) {
  return [metadata = std::move(metadata)](const CallAttempt& attempt, const ResendGate&) {
    grpc::ClientContext context;
    for (const auto& [key, value] : metadata) context.AddMetadata(key, value);
    return attempt(context, false).status;
  };
}

}  // namespace kel_network
