// The seven services of the Kel server over the test server's store.
#pragma once

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/service_type.h>

#include <memory>

#include "call_gate.hpp"

namespace kel_testing {

// The twelve methods of the seven services as one service object, to be registered with a server.
std::unique_ptr<grpc::Service> make_services(CallGate& gate);

}  // namespace kel_testing
