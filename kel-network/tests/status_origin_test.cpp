// Telling the server's own status from one gRPC made up for a connection it lost.
#include "kel_network/status_origin.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kel_network {
namespace {

TEST(StatusOrigin, GrpcsOwnWordsForALostConnectionAreTheLossAndEveryOtherTextIsTheServers) {
  struct Case {
    grpc::StatusCode code;
    std::string text;
    bool made_up;
  };
  const Case cases[] = {
      // As gRPC ended uploads when the peer closed, a keepalive ping went unanswered, or a write
      // met a closed socket.
      {grpc::StatusCode::UNAVAILABLE, "Socket closed", true},
      {grpc::StatusCode::UNAVAILABLE, "keepalive watchdog timeout", true},
      {grpc::StatusCode::UNAVAILABLE, "Broken pipe", true},
      {grpc::StatusCode::UNAVAILABLE, "Connection reset by peer", true},
      // A server going down, a gateway shedding load: their own words.
      {grpc::StatusCode::UNAVAILABLE, "going down", false},
      {grpc::StatusCode::UNAVAILABLE, "The service is shedding load", false},
      {grpc::StatusCode::UNAVAILABLE, "", false},
      // gRPC's words under another code are not a lost connection.
      {grpc::StatusCode::INTERNAL, "Socket closed", false},
      {grpc::StatusCode::CANCELLED, "Cancelled", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(made_up_for_lost_connection(grpc::Status(c.code, c.text)), c.made_up);
  }
}

}  // namespace
}  // namespace kel_network
