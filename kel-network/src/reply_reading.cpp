// The one-reply call of every unary method.
#include "kel_network/reply_reading.hpp"

#include <grpcpp/impl/codegen/proto_utils.h>
#include <grpcpp/impl/rpc_method.h>
#include <grpcpp/support/sync_stream.h>

#include <cstdint>
#include <memory>

#include "kel_network/call_status.hpp"

// gRPC keeps the flags of the message a call received last, the compressed mark among them, and
// shows them only through this function of its library (gRPC 1.51), which no header declares.
std::uint32_t grpc_call_test_only_get_message_flags(grpc_call* call);

namespace kel_network {
namespace {

// gRPC's mark of a compressed message (GRPC_WRITE_INTERNAL_COMPRESS in its sources).
constexpr std::uint32_t kCompressedMessageFlag = 0x80000000u;

}  // namespace

bool last_message_marked_compressed(grpc::ClientContext& context) {
  grpc_call* call = context.c_call();
  return call != nullptr &&
         (grpc_call_test_only_get_message_flags(call) & kCompressedMessageFlag) != 0;
}

grpc::Status call_for_reply(grpc::Channel& channel, const std::string& method_path,
                            grpc::ClientContext& context, const google::protobuf::Message& request,
                            grpc::ByteBuffer& reply) {
  const grpc::internal::RpcMethod method(method_path.c_str(),
                                         grpc::internal::RpcMethod::SERVER_STREAMING);
  std::unique_ptr<grpc::ClientReader<grpc::ByteBuffer>> replies(
      grpc::internal::ClientReaderFactory<grpc::ByteBuffer>::Create(&channel, method, &context,
                                                                    request));
  const bool readable = read_reply_message(*replies, context, reply);
  grpc::Status status = replies->Finish();
  return readable ? status : compressed_without_encoding_status();
}

}  // namespace kel_network
