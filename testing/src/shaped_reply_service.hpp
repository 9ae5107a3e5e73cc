// Every method of the test server served as a stream of raw reply bytes, whatever its kind on
// the wire. A generated handler parses nothing wrong and always sends the reply message of a call
// that ended with OK, so it could never send a reply that does not decode or end a call with OK
// and no message; faults need both. The methods stay typed: they read typed requests and fill
// typed replies, and only the sending of the reply is done here.
#pragma once

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/proto_utils.h>
#include <grpcpp/support/method_handler.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "call_gate.hpp"
#include "kel_testing/methods.hpp"

namespace kel_testing {

class ShapedReplyService final : public grpc::Service {
 public:
  explicit ShapedReplyService(CallGate& gate);

  // A unary method as its typed handler: status and reply for one request.
  template <class Service, class Request, class Reply>
  void add_unary(Method method, std::shared_ptr<Service> service,
                 grpc::Status (Service::*handler)(grpc::ServerContext*, const Request*, Reply*)) {
    add<Request>(
        method, [this, service, handler](grpc::ServerContext* context, Stream<Request>* stream) {
          Request request;
          if (!stream->Read(&request)) {
            return grpc::Status(grpc::StatusCode::INTERNAL, "The request message did not arrive");
          }
          Reply reply;
          const grpc::Status status = ((*service).*handler)(context, &request, &reply);
          return answer(context, *stream, status, reply);
        });
  }

  // A client-streaming method whose handler reads the messages one by one through `read`.
  template <class Request, class Reply>
  using StreamHandler = std::function<grpc::Status(
      grpc::ServerContext*, const std::function<bool(Request*)>& read, Reply*)>;
  template <class Request, class Reply>
  void add_client_stream(Method method, StreamHandler<Request, Reply> handler) {
    add<Request>(method, [this, handler = std::move(handler)](grpc::ServerContext* context,
                                                              Stream<Request>* stream) {
      Reply reply;
      const grpc::Status status = handler(
          context, [stream](Request* message) { return stream->Read(message); }, &reply);
      return answer(context, *stream, status, reply);
    });
  }

 private:
  template <class Request>
  using Stream = grpc::ServerReaderWriter<grpc::ByteBuffer, Request>;

  template <class Request, class Body>
  void add(Method method, Body body) {
    AddMethod(new grpc::internal::RpcServiceMethod(
        paths_[static_cast<std::size_t>(method)].c_str(), grpc::internal::RpcMethod::BIDI_STREAMING,
        new grpc::internal::TemplatedBidiStreamingHandler<Stream<Request>, false>(
            std::function<grpc::Status(grpc::ServerContext*, Stream<Request>*)>(std::move(body)))));
  }

  template <class Request>
  grpc::Status answer(grpc::ServerContext* context, Stream<Request>& stream,
                      const grpc::Status& status, const google::protobuf::Message& reply) {
    const auto shape = gate_.take_reply_shape(context);
    if (shape && shape->compressed) context->set_compression_algorithm(GRPC_COMPRESS_GZIP);
    const auto bytes = reply_bytes(status, reply, shape);
    const grpc::WriteOptions options = write_options(shape);
    for (std::size_t i = 0; bytes && i < (shape ? shape->copies : 1); ++i) {
      stream.Write(*bytes, options);
    }
    return status;
  }

  // Plain writes, or writes whose message is marked compressed though no encoding is declared.
  static grpc::WriteOptions write_options(const std::optional<ReplyShape>& shape);

  // The reply message to send after the method ended with `status`: none for a failed call or
  // for a fault that sends no message, the fault's bytes, or the method's own reply, padded as
  // the fault says.
  static std::optional<grpc::ByteBuffer> reply_bytes(const grpc::Status& status,
                                                     const google::protobuf::Message& reply,
                                                     const std::optional<ReplyShape>& shape);

  CallGate& gate_;
  // The method paths ("/KelCommits/CreateCommit") by method, alive as long as the service.
  std::array<std::string, kMethodCount> paths_;
};

}  // namespace kel_testing
