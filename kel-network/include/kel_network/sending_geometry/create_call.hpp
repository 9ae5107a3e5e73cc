// The client-streaming create call "/KelFeatureApi/create_feature2" of one upload: it runs the
// synchronous gRPC writer on a thread of its own and drains the upload channel into it, so a
// slow server holds the reader back through the bounded channel.
//
// When the call ends early (an error status, a transport failure) the channel's receiving side
// is closed at once: queued messages are dropped and every later send fails with the call's
// reason. A cancelled call never ends its stream cleanly, so the server keeps nothing of it.
//
// An upload has no deadline, however long it runs, and a slow server is waited for as long as it
// takes messages or answers the liveness question of the watchdog (ConnectionProbe); a frozen
// server or a dead connection is noticed instead: when the stall limit passes without either, the
// call is cancelled and ends with "The server stopped answering". The reply is taken as raw bytes
// and decoded by the system's own decoder, so no reply can abort the process; further messages
// after it are dropped.
//
// The connection's runner may run the stream a second time (after the server refused a stale
// session): the first attempt keeps the messages it takes from the channel, up to the replay
// limit, and the second writes those again before it goes on draining the channel. A stream
// that outgrew the limit is not sent again: the call ends with RESOURCE_EXHAUSTED "Buffer contains
// to main items". The reply and its metadata are those of the last attempt.
#pragma once

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <kel_helper/bounded_channel.hpp>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kel_network/call_attempt.hpp"
#include "kel_network/call_status.hpp"
#include "kel_network/channel_pool.hpp"
#include "kel_network/client_channel.hpp"
#include "kel_network/sending_geometry/upload_sink.hpp"
#include "kel_replies.pb.h"

namespace kel_network::sending_geometry {

inline constexpr std::string_view kCreateFeatureMethod = "/KelFeatureApi/create_feature2";

inline constexpr std::chrono::milliseconds kDefaultStallTimeout = std::chrono::seconds(60);

// How the create call reaches the server; the API client hands this in.
struct CreateCallConnection {
  // The upload's stream takes one channel of the pool, and the watchdog's questions another.
  std::shared_ptr<ChannelPool> channels;
  // Runs the call's attempts on contexts that carry the authorization header and whatever else
  // every call carries; the API client's runner resends once after a stale session. Without one,
  // the call makes a single attempt with no extra headers.
  CallRunner run_call;
  // How long the call waits for the connection before it gives up.
  std::chrono::milliseconds ready_timeout{std::chrono::seconds(30)};
  // How long the call goes on without a sign of the server (a finished write, an answer to the
  // watchdog's question) before it takes the server for stalled and cancels the upload.
  std::chrono::milliseconds stall_timeout{kDefaultStallTimeout};
  // Puts the same headers on the watchdog's questions, which are never resent and leave the
  // session of the calls as it is.
  ContextPreparer prepare_question = {};
};

struct CreateCallReply {
  Metadata metadata;  // the reply's header fields, then its trailer fields
  proto::CreateFeatureResponse response;
};

// What is known of the upload when its call failed, which the user's text says.
enum class CallEnd {
  // A status the client made itself, or one of the server once it had the whole request: the
  // status is shown as it is.
  status,
  // The server ended the call with its own status before it had the whole request: its status is
  // shown, and that nothing of the upload was stored.
  refused_before_whole_request,
  // The connection was lost before the upload reached the server whole: the server gave no sign
  // of life for the stall limit, or the connection closed while the request was being sent (the
  // kernel gave up on it, the peer closed it). The server cannot keep such an upload.
  lost_before_whole_request,
  // The connection was lost once the whole upload was sent: a server that was frozen and wakes up
  // may still read it and store it.
  lost_after_whole_request,
};

struct CreateCallStatus {
  grpc::Status status;
  Metadata metadata;
  CallEnd end = CallEnd::status;
};

// The server's reply (which may still carry the server's error) or the call's status.
using CreateCallResult = std::expected<CreateCallReply, CreateCallStatus>;

inline constexpr std::string_view kCreateFeatureNoResult = "Create feature returned no result";
// What the user reads of a connection lost before the upload was sent whole, whichever way it
// was lost; the cause goes to the log.
inline constexpr std::string_view kConnectionLostDuringUpload =
    "The server stopped answering during the upload: the connection was lost, and nothing of the "
    "upload was stored";
// What the user reads of a connection lost once the server had the whole upload.
inline constexpr std::string_view kServerSilentAfterUpload =
    "The server stopped answering after the whole upload was sent: whether it stored the upload "
    "is not known";
// Follows the server's own status when it ended the call before it had the whole request.
inline constexpr std::string_view kNothingStoredNote = "; nothing of the upload was stored";

// The text a user reads for a call that did not create a feature, or none when it did: the
// status as the call wrapper shows it (with kNothingStoredNote where that holds), the text of a
// lost connection, the server's error, or kCreateFeatureNoResult.
[[nodiscard]] std::optional<std::string> create_call_failure_text(const CreateCallResult& result);

namespace detail {
struct CreateCallState;
}

struct OpenedUploadStream;

// The join handle of one create call. Releasing it before the call has ended cancels the call
// and waits for its thread, so no thread outlives the upload.
class CreateCallHandle {
 public:
  CreateCallHandle(CreateCallHandle&&) noexcept;
  CreateCallHandle& operator=(CreateCallHandle&&) noexcept;
  ~CreateCallHandle();

  // Waits until the call has ended; the request stream ends when every UploadSink is released.
  [[nodiscard]] CreateCallResult wait();
  // None when the call has not ended within `timeout`.
  [[nodiscard]] std::optional<CreateCallResult> wait_for(std::chrono::milliseconds timeout);
  // Cancels the call: the server sees a cancelled stream, never a finished one.
  void cancel();

 private:
  friend std::expected<OpenedUploadStream, ErrorReport> start_create_call(
      CreateCallConnection connection, std::size_t capacity);
  CreateCallHandle(std::shared_ptr<detail::CreateCallState> state, std::thread thread);

  std::shared_ptr<detail::CreateCallState> state_;
  std::thread thread_;
};

// Cancels a running create call from the reader's side, without the handle.
class CreateCallCanceller {
 public:
  CreateCallCanceller() = default;
  explicit CreateCallCanceller(std::shared_ptr<detail::CreateCallState> state);
  void cancel() const;

 private:
  std::shared_ptr<detail::CreateCallState> state_;
};

struct OpenedUploadStream {
  UploadSink sink;
  CreateCallHandle call;
  CreateCallCanceller canceller;
};

// Creates the upload channel and starts the call on its own thread; the call is running (or
// waiting for the connection) when this returns, and nothing has been sent yet.
[[nodiscard]] std::expected<OpenedUploadStream, ErrorReport> start_create_call(
    CreateCallConnection connection, std::size_t capacity = kUploadChannelCapacity);

// What the import driver lends a reader for one upload besides the options.
struct UploadContext {
  // Ids of the feature-class properties, handed out in order to declared properties.
  std::vector<std::optional<std::int64_t>> feature_property_ids;
  std::shared_ptr<std::atomic<std::uint64_t>> cursor =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  // Where the call's handle goes; the driver takes it after finishing the collection.
  kel_helper::BoundedChannelSender<CreateCallHandle> result_sender;
  CreateCallConnection connection;
};

inline constexpr std::string_view kResultChannelClosed = "Could send to channel";

// The next entry of feature_property_ids (which may itself be empty), or none past the end; the
// cursor advances either way.
[[nodiscard]] std::optional<std::int64_t> next_shared_item(const UploadContext& context);

struct OpenedUpload {
  UploadSink sink;
  CreateCallCanceller canceller;
};

// Starts the call and puts its handle into the driver's result channel; fails with
// kResultChannelClosed when the driver no longer listens (the call is then cancelled).
[[nodiscard]] std::expected<OpenedUpload, ErrorReport> open_upload_stream(UploadContext& context);

}  // namespace kel_network::sending_geometry
