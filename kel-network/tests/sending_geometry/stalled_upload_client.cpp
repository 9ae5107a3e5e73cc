// A client process for the test of a clean exit: it uploads a few points to a server that holds
// its reply, lets the stall limit end the upload while the liveness question's own connection
// may still be being made, prints what the user would read, and ends at once.
//
//   stalled_upload_client <host:port> <authority PEM file> <authorization> <stall limit in ms>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "kel_network/client_channel.hpp"
#include "kel_network/sending_geometry/collection.hpp"

namespace sending = kel_network::sending_geometry;

int main(int argc, char** argv) {
  int stall_ms = 0;
  if (argc != 5 ||
      std::from_chars(argv[4], argv[4] + std::string_view(argv[4]).size(), stall_ms).ec !=
          std::errc()) {
    std::cerr << "usage: stalled_upload_client <host:port> <authority PEM file> <authorization> "
                 "<stall limit in ms>\n";
    return 2;
  }
  std::ifstream pem_file(argv[2]);
  std::string pem(std::istreambuf_iterator<char>(pem_file), {});
  sending::CreateCallConnection connection(
      kel_network::create_client_channel_pool(argv[1], std::move(pem)),
      kel_network::metadata_preparer({{"authorization", argv[3]}}));
  connection.ready_timeout = std::chrono::seconds(60);
  connection.stall_timeout = std::chrono::milliseconds(stall_ms);
  auto [results, receiver] = kel_helper::make_bounded_channel<sending::CreateCallHandle>(1);
  sending::UploadOptions options;
  options.srs.set_srs_id(7);
  options.name = "stalled";
  sending::UploadTarget target{options,
                               sending::UploadContext{.feature_property_ids = {},
                                                      .result_sender = std::move(results),
                                                      .connection = std::move(connection)}};
  {
    const kel_geometry::GeometryDescription source;
    auto collection = sending::open_collection(target, source, {});
    if (!collection || !collection->create_pointset({})) return 3;
    for (double x : {0.0, 1.0, 2.0}) {
      if (!collection->push_point({x, 0, 0})) return 3;
    }
    if (!sending::finish_collection(std::move(*collection))) return 3;
  }
  auto call = receiver.try_receive();
  if (!call) return 3;
  std::cout << sending::create_call_failure_text(call->wait()).value_or("<stored>") << std::endl;
  return 0;
}
