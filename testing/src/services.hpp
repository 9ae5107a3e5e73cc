// The seven services of the Kel server over the test server's store.
#pragma once

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/service_type.h>

#include <memory>
#include <vector>

#include "call_gate.hpp"

namespace kel_testing {

// All seven service objects, to be registered with one server.
std::vector<std::unique_ptr<grpc::Service>> make_services(CallGate& gate);

}  // namespace kel_testing
