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
// call is cancelled and ends with a text that says only that: no progress for the limit, and no
// answer to the question in its time. Where the connection closed itself first (an unanswered
// keep-alive ping), the text says so, and a later call whose connection cannot be made again says
// that. Nothing counts as sent to the server that was only handed to the connection. A server that
// answers every question while the connection takes no more of the upload is given up after
// kUnreadStallLimits stall limits. The reply is taken as
// raw bytes and decoded by the system's own decoder, so no reply can abort the process; further
// messages after it are dropped. A reply that describes a feature while items were still unsent
// (the server stopped reading and answered) fails the call: the feature lacks them.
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

// How many stall limits a server may answer the watchdog's questions while the connection takes
// no more of the upload and no reply comes, before the call gives up on it.
inline constexpr int kUnreadStallLimits = 10;

// How the create call reaches the server; the API client hands this in.
struct CreateCallConnection {
  // `call_headers` puts on a fresh context the headers that every call of the connection carries,
  // the authorization among them. The stream's attempts and the watchdog's questions both carry
  // them, so that no question leaves without them.
  CreateCallConnection(std::shared_ptr<ChannelPool> channels, ContextPreparer call_headers)
      : channels(std::move(channels)), call_headers(std::move(call_headers)) {}

  // The upload's stream takes one channel of the pool, and the watchdog's questions another.
  std::shared_ptr<ChannelPool> channels;
  ContextPreparer call_headers;
  // Runs the call's attempts on contexts it prepares with the connection's headers; the API
  // client's runner resends once after a stale session. Without one, the call makes a single
  // attempt on a context that carries `call_headers`. The watchdog's questions are never resent
  // and leave the session of the calls as it is.
  CallRunner run_call;
  // How long the call waits for the connection before it gives up.
  std::chrono::milliseconds ready_timeout{std::chrono::seconds(30)};
  // How long the call goes on without a sign of the server (a finished write, an answer to the
  // watchdog's question) before it takes the server for stalled and cancels the upload.
  std::chrono::milliseconds stall_timeout{kDefaultStallTimeout};
  // How long the call goes on while the server answers the questions but the connection takes no
  // more of the upload and no reply comes; kUnreadStallLimits stall limits when unset.
  std::optional<std::chrono::milliseconds> unread_timeout;
  // How long the connection waits for the answer to a keep-alive ping before it closes itself, when
  // known: the user's text of a connection closed that way names it.
  std::optional<std::chrono::milliseconds> keepalive_timeout;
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
  // The server stored a feature before the client had sent all of it (see EarlyReply).
  answered_before_whole_request,
  // The call's connection had been made before, but could not be made again for this call:
  // nothing of the upload left the client.
  not_available_again,
};

// Why the stall limit ended a call.
enum class StallCause {
  // The server was asked whether it still answers and did not answer, or there was no one to ask.
  silent,
  // No connection could carry the question: the upload's has no stream to spare, and the
  // question's own could not be made.
  not_asked,
  // No connection could carry the question, and the server had sent GOAWAY on the upload's.
  not_asked_server_shutting_down,
  // The server answered the questions, but the connection took no more of the upload and no reply
  // came, for the unread limit.
  unread,
};

struct StallEnd {
  StallCause cause = StallCause::silent;
  std::chrono::milliseconds stall_timeout{0};
  std::chrono::milliseconds unread_timeout{0};
};

// A feature the server described before it had the whole upload: it stopped reading and
// answered while items were still unsent.
struct EarlyReply {
  std::int64_t feature_id = 0;
  // Items written into the stream before it closed.
  std::uint64_t sent = 0;
  // Items the reader had handed over by the end of the call; all it made once `all_counted`.
  std::uint64_t made = 0;
  bool all_counted = false;
};

// The connection closed itself because the server left a keep-alive ping unanswered.
struct KeepaliveEnd {
  // How long the ping had, when known.
  std::optional<std::chrono::milliseconds> timeout;
};

struct CreateCallStatus {
  grpc::Status status;
  Metadata metadata;
  CallEnd end = CallEnd::status;
  // Set when the stall limit ended the call.
  std::optional<StallEnd> stall = std::nullopt;
  // Set for CallEnd::answered_before_whole_request.
  std::optional<EarlyReply> early_reply = std::nullopt;
  // Set when a lost connection was closed by its keep-alive.
  std::optional<KeepaliveEnd> keepalive = std::nullopt;
};

// The server's reply (which may still carry the server's error) or the call's status.
using CreateCallResult = std::expected<CreateCallReply, CreateCallStatus>;

inline constexpr std::string_view kCreateFeatureNoResult = "Create feature returned no result";
// What the user reads of a connection lost before the upload was sent whole, whichever way it
// was lost; the cause goes to the log.
inline constexpr std::string_view kConnectionLostDuringUpload =
    "The server stopped answering during the upload: the connection was lost, and nothing of the "
    "upload was stored";
// What the user reads of a connection lost once the whole upload was handed to it. gRPC reports a
// write done once the connection took it, not once the server read it: a frozen server's
// connection takes as much as its flow-control window allows, and the server reads none of it.
inline constexpr std::string_view kServerSilentAfterUpload =
    "The server stopped answering after the whole upload was handed to the connection: whether it "
    "stored the upload is not known";
// What the user reads when the call's connection, made before, could not be made again (after a
// lost connection, a server that stopped answering).
inline constexpr std::string_view kConnectionNotAvailableAgain =
    "The connection to the server was not available again: nothing of the upload was sent";
// The connection closed itself when the server left its keep-alive ping unanswered: how long the
// ping had (" within 20 s", or nothing when not known), what became of the upload.
inline constexpr std::string_view kKeepaliveUnansweredFormat =
    "The server did not answer the connection's keep-alive ping{}, and the connection was closed: "
    "{}";
// What became of an upload whose request was cut off by a closed connection: a stream that never
// ended is never stored.
inline constexpr std::string_view kCutOffNothingStored = "nothing of the upload was stored";
// Follows the server's own status when it ended the call before it had the whole request.
inline constexpr std::string_view kNothingStoredNote = "; nothing of the upload was stored";
// The stall limit passed, and the question whether the server still reads got no answer in its
// time (a frozen server, a dead connection, or a connection that took the question too late): the
// limit and the question's time in seconds, what became of the upload.
inline constexpr std::string_view kQuestionUnansweredFormat =
    "No progress for {} s, and the question whether the server is still reading got no answer "
    "within {} s: {}";
// The stall limit passed, and no question could be asked: the server had sent GOAWAY and took no
// new call. The limit in seconds, what became of the upload.
inline constexpr std::string_view kServerShuttingDownFormat =
    "No progress for {} s, and the server could not be asked whether it is still reading (the "
    "server was shutting down): {}";
inline constexpr std::string_view kCancelledNothingStored =
    "the upload was cancelled, and nothing of it was stored";
inline constexpr std::string_view kWhetherStoredUnknown =
    "whether it stored the upload is not known";
// The server answered every question, but the connection took no more of the upload for the
// unread limit: whether the server read any of it is not known.
inline constexpr std::string_view kUnreadFormat =
    "The server answers, but the connection has taken no more of the upload for {}: the upload "
    "was cancelled, and nothing of it was stored";
// The same once the whole upload was sent: the server neither replied nor stopped answering.
inline constexpr std::string_view kUnansweredUploadFormat =
    "The server answers but has not replied to the upload for {} after it was handed to the "
    "connection whole: whether it stored the upload is not known";
// The server described a feature before it had the whole upload: items sent, items made (with
// "at least " while the reader was still at work), the feature's id.
inline constexpr std::string_view kEarlyReplyFormat =
    "The server answered before it had the whole upload: {} of {}{} items were sent; the stored "
    "feature is incomplete (feature id {})";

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
