// The feature service: the client-streaming create_feature2 call.
#pragma once

#include <grpcpp/grpcpp.h>

#include <memory>

#include "call_gate.hpp"

namespace kel_testing {

std::unique_ptr<grpc::Service> make_feature_service(CallGate& gate);

}  // namespace kel_testing
