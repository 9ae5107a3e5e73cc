// The feature service: the client-streaming create_feature2 call.
#pragma once

#include "call_gate.hpp"
#include "shaped_reply_service.hpp"

namespace kel_testing {

// Adds create_feature2 to `service`.
void add_feature_service(ShapedReplyService& service, CallGate& gate);

}  // namespace kel_testing
