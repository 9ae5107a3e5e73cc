// The one-reply call of every unary method.
#include "kel_network/reply_reading.hpp"

#include <grpcpp/impl/codegen/proto_utils.h>
#include <grpcpp/impl/rpc_method.h>
#include <grpcpp/support/sync_stream.h>

#include <memory>

namespace kel_network {

grpc::Status call_for_reply(grpc::Channel& channel, const std::string& method_path,
                            grpc::ClientContext& context, const google::protobuf::Message& request,
                            grpc::ByteBuffer& reply) {
  const grpc::internal::RpcMethod method(method_path.c_str(),
                                         grpc::internal::RpcMethod::SERVER_STREAMING);
  std::unique_ptr<grpc::ClientReader<grpc::ByteBuffer>> replies(
      grpc::internal::ClientReaderFactory<grpc::ByteBuffer>::Create(&channel, method, &context,
                                                                    request));
  read_reply_message(*replies, reply);
  return replies->Finish();
}

}  // namespace kel_network
