// One liveness question on one connection: the version call, made with the headers every call of
// the connection carries, of which only the first sign of the server counts.
//
// The question never reads a reply message. Its answer is the server's response headers or a
// status the server sent; gRPC lets reply bytes in only as far as the stream's flow-control window
// reaches while no message is read, and the call is cancelled as soon as the headers are in. So
// however large a reply the server sends, the question holds a few kilobytes at most, and on a
// connection it shares with the upload it can never fill the memory quota that the upload's
// replies are bounded by.
#pragma once

#include <grpcpp/grpcpp.h>
#include <grpcpp/support/client_callback.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "kel_network/call_attempt.hpp"

namespace kel_network {

class LivenessQuestion final : public grpc::ClientBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer> {
 public:
  // What the question learned.
  enum class Reply {
    // The server sent its response headers, or a status of its own, whatever its code.
    answered,
    // The question reached the server's connection and the time limit passed without an answer.
    unanswered,
    // No connection carried it: none was made, the connection had no stream to spare or closed
    // under it.
    not_carried,
    // Cancelled by the asker.
    withdrawn,
  };

  // Asks at once. `wait_for_connection` lets the question wait through connection attempts until
  // the deadline; otherwise a channel without a connection fails it. `on_end` is called once the
  // question has ended, from a thread of gRPC's; it must neither block nor touch the question.
  LivenessQuestion(grpc::Channel& channel, const ContextPreparer& headers, bool wait_for_connection,
                   std::chrono::system_clock::time_point deadline, std::function<void()> on_end);
  LivenessQuestion(const LivenessQuestion&) = delete;
  LivenessQuestion& operator=(const LivenessQuestion&) = delete;
  // Withdraws the question if it still runs and waits until gRPC is done with it.
  ~LivenessQuestion() override;

  // Waits until the question has ended.
  [[nodiscard]] Reply reply();
  // What it learned, once it has ended.
  [[nodiscard]] std::optional<Reply> reply_if_ended() const;
  // Ends the question at once; from any thread.
  void withdraw();

  void OnWriteDone(bool ok) override;
  void OnReadInitialMetadataDone(bool ok) override;
  void OnDone(const grpc::Status& status) override;

 private:
  [[nodiscard]] Reply judge() const;

  grpc::ClientContext context_;
  grpc::ByteBuffer request_;
  const std::chrono::system_clock::time_point deadline_;
  const std::function<void()> on_end_;
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  // The request left for the server's connection: the stream was opened and its bytes written.
  bool written_ = false;
  bool headers_received_ = false;
  bool withdrawn_ = false;
  std::optional<grpc::Status> status_;
  std::chrono::system_clock::time_point ended_at_;
};

}  // namespace kel_network
