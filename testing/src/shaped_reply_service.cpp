// The reply of every method as bytes, shaped by the call's fault.
#include "shaped_reply_service.hpp"

#include <fmt/format.h>

namespace kel_testing {

ShapedReplyService::ShapedReplyService(CallGate& gate) : gate_(gate) {
  for (const auto& info : kMethods) {
    paths_[static_cast<std::size_t>(info.method)] = fmt::format("/{}/{}", info.service, info.name);
  }
}

std::optional<grpc::ByteBuffer> ShapedReplyService::reply_bytes(
    grpc::ServerContext* context, const grpc::Status& status,
    const google::protobuf::Message& reply) {
  auto shape = gate_.take_reply_shape(context);
  if (!status.ok() || (shape && !shape->bytes)) return std::nullopt;
  const std::string bytes = shape ? *shape->bytes : reply.SerializeAsString();
  grpc::Slice slice(bytes);
  return grpc::ByteBuffer(&slice, 1);
}

}  // namespace kel_testing
