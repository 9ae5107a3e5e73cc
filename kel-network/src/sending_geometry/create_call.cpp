// The create call on its own thread, fed from the upload channel.
#include "kel_network/sending_geometry/create_call.hpp"

#include <fmt/format.h>
#include <grpcpp/impl/codegen/proto_utils.h>
#include <grpcpp/impl/rpc_method.h>
#include <grpcpp/support/sync_stream.h>

#include <algorithm>
#include <condition_variable>
#include <kel_helper/tracing.hpp>
#include <mutex>
#include <system_error>

#include "kel_network/connection_probe.hpp"
#include "kel_network/replay_log.hpp"
#include "kel_network/reply_reading.hpp"
#include "kel_network/server_error.hpp"
#include "kel_network/status_origin.hpp"
#include "kel_network/stream_encoding.hpp"
#include "kel_network/upload_item_bytes.hpp"
#include "stall_watchdog.hpp"
#include "trace_targets.hpp"

namespace kel_network::sending_geometry {
namespace detail {

struct CreateCallState {
  CreateCallState(UploadReceiver receiver, std::shared_ptr<CallEndReason> end_reason,
                  std::shared_ptr<MessageRecycler> recycler)
      : receiver(std::move(receiver)),
        end_reason(std::move(end_reason)),
        recycler(std::move(recycler)) {}

  void cancel() {
    {
      std::lock_guard lock(context_mutex);
      cancelled = true;
      if (current_context != nullptr) current_context->TryCancel();
    }
    receiver.close();
  }

  // Makes `context` the one a cancel reaches. A call cancelled before this attempt began is
  // cancelled at once: gRPC then ends it as soon as it starts.
  void attach(grpc::ClientContext& context) {
    std::lock_guard lock(context_mutex);
    current_context = &context;
    if (cancelled) context.TryCancel();
  }

  void detach() {
    std::lock_guard lock(context_mutex);
    current_context = nullptr;
  }

  UploadReceiver receiver;
  std::shared_ptr<CallEndReason> end_reason;
  std::shared_ptr<MessageRecycler> recycler;
  std::atomic<bool> cancelled{false};
  std::mutex mutex;
  std::condition_variable ended;
  std::optional<CreateCallResult> result;

 private:
  std::mutex context_mutex;
  // The context of the attempt in progress, owned by the runner; none between attempts.
  grpc::ClientContext* current_context = nullptr;
};

}  // namespace detail

namespace {

// Keeps the attempt's context reachable by a cancel for exactly as long as the attempt runs.
class AttachedContext {
 public:
  AttachedContext(detail::CreateCallState& state, grpc::ClientContext& context) : state_(state) {
    state_.attach(context);
  }
  AttachedContext(const AttachedContext&) = delete;
  AttachedContext& operator=(const AttachedContext&) = delete;
  ~AttachedContext() { state_.detach(); }

 private:
  detail::CreateCallState& state_;
};

// The messages of the attempts of one call. Every message taken from the feed comes back to it
// once it is done with (written, or left unwritten because the stream broke): the first attempt
// keeps it for a resend, and a resend hands out the kept messages first, then goes on with the
// channel. A message taken but never written (its predecessor's write failed) is thus sent by the
// resend, not lost. What is not kept goes back to the senders for their next batches, and so do
// the kept messages once the call is over.
class UploadFeed {
  struct GiveBack {
    MessageRecycler& recycler;
    void operator()(UploadMessage&& message) const { recycler.give_back(std::move(message)); }
  };

 public:
  UploadFeed(UploadReceiver& receiver, MessageRecycler& recycler)
      : receiver_(receiver), recycler_(recycler) {}
  UploadFeed(const UploadFeed&) = delete;
  UploadFeed& operator=(const UploadFeed&) = delete;
  ~UploadFeed() { log_.release_all(GiveBack{recycler_}); }

  // Waits for the next message; none once the channel is closed and drained.
  std::optional<UploadMessage> next() {
    if (auto kept = next_kept()) return kept;
    return counted(receiver_.receive());
  }

  // The next message if one is waiting.
  std::optional<UploadMessage> next_if_ready() {
    if (auto kept = next_kept()) return kept;
    return counted(receiver_.try_receive());
  }

  // How many messages the senders have handed over so far.
  [[nodiscard]] std::uint64_t received() const { return received_; }

  // Takes back a message from next() or next_if_ready(), in the order they were taken.
  void done(UploadMessage&& message) {
    if (resending_) {
      recycler_.give_back(std::move(message));
    } else {
      log_.record(std::move(message), GiveBack{recycler_});
    }
  }

  [[nodiscard]] bool can_replay() const { return log_.can_replay(); }

  void start_resend() {
    resending_ = true;
    replayed_ = 0;
  }

 private:
  std::optional<UploadMessage> next_kept() {
    if (!resending_ || replayed_ >= log_.messages().size()) return std::nullopt;
    return log_.messages()[replayed_++];
  }

  std::optional<UploadMessage> counted(std::optional<UploadMessage> message) {
    if (message) ++received_;
    return message;
  }

  UploadReceiver& receiver_;
  MessageRecycler& recycler_;
  ReplayLog<UploadMessage> log_;
  bool resending_ = false;
  std::size_t replayed_ = 0;
  std::uint64_t received_ = 0;
};

Metadata reply_metadata(const grpc::ClientContext& context) {
  Metadata metadata = metadata_from(context.GetServerInitialMetadata());
  const Metadata trailing = metadata_from(context.GetServerTrailingMetadata());
  metadata.insert(metadata.end(), trailing.begin(), trailing.end());
  return metadata;
}

bool same_status(const grpc::Status& a, const grpc::Status& b) {
  return a.error_code() == b.error_code() && a.error_message() == b.error_message() &&
         a.error_details() == b.error_details();
}

// The item's bytes in a slice of their own, which gRPC keeps until they are on the wire; none
// for an item beyond the largest message gRPC sends.
std::optional<grpc::ByteBuffer> upload_bytes(const UploadMessage& item) {
  const UploadItemWriter writer(item);
  if (writer.size() > static_cast<std::size_t>(kMaxUploadMessageBytes)) return std::nullopt;
  grpc::Slice slice(writer.size());
  writer.write(const_cast<std::uint8_t*>(slice.begin()));
  return grpc::ByteBuffer(&slice, 1);
}

using UploadStream = grpc::ClientReaderWriter<grpc::ByteBuffer, grpc::ByteBuffer>;

CallEnd lost_connection(bool sent_whole) {
  return sent_whole ? CallEnd::lost_after_whole_request : CallEnd::lost_before_whole_request;
}

// How a call ended whose status came from the connection: the server's own, or one gRPC made up
// when the connection closed under the call.
CallEnd end_of_connection_status(const grpc::Status& status, bool sent_whole) {
  if (made_up_for_lost_connection(status)) return lost_connection(sent_whole);
  return sent_whole ? CallEnd::status : CallEnd::refused_before_whole_request;
}

// The feature a reply describes, if it describes one.
std::optional<std::int64_t> described_feature(const proto::CreateFeatureResponse& response) {
  if (!response.has_response() || !response.response().has_feature_description()) {
    return std::nullopt;
  }
  return response.response().feature_description().id();
}

// One attempt: opens the stream on `context` and writes the feed into it until the feed ends or
// the stream breaks. Every wait on the server is watched; waits for the reader are not.
CreateCallResult stream_attempt(detail::CreateCallState& state, grpc::Channel& channel,
                                UploadFeed& feed, grpc::ClientContext& context,
                                StallWatchdog& watchdog) {
  const AttachedContext attached(state, context);
  // Opened as a two-way stream, so that the reply is read by us: a client-streaming writer takes
  // one reply message and then waits, until the call is cancelled, for someone to take a second.
  const grpc::internal::RpcMethod method(kCreateFeatureMethod.data(),
                                         grpc::internal::RpcMethod::BIDI_STREAMING);
  std::unique_ptr<UploadStream> writer;
  {
    const StallWatchdog::Wait opening(watchdog);
    writer.reset(
        grpc::internal::ClientReaderWriterFactory<grpc::ByteBuffer, grpc::ByteBuffer>::Create(
            &channel, method, &context));
  }
  bool open = true;
  bool too_large = false;
  std::uint64_t written_items = 0;
  auto next = feed.next();
  while (next) {
    // Hinting while more messages wait lets gRPC gather them into fewer, larger writes.
    auto following = feed.next_if_ready();
    grpc::WriteOptions options;
    if (following) options.set_buffer_hint();
    bool written = false;
    if (auto bytes = upload_bytes(*next)) {
      const StallWatchdog::Wait writing(watchdog);
      written = writer->Write(*bytes, options);
    } else {
      // gRPC's own serializer would abort the process here; the server must not keep the part
      // that came before.
      too_large = true;
      context.TryCancel();
    }
    if (written) ++written_items;
    // Its bytes are gRPC's now, or will never be sent.
    feed.done(std::move(*next));
    if (!written) {
      if (following) feed.done(std::move(*following));
      open = false;
      break;
    }
    next = following ? std::move(following) : feed.next();
  }
  // The reply stays raw bytes until our decoder has checked them: the generated reader would
  // abort the process on a reply it cannot parse.
  grpc::ByteBuffer reply;
  grpc::Status status;
  bool sent_whole = false;
  bool readable = true;
  {
    const StallWatchdog::Wait answering(watchdog);
    if (open && !state.cancelled) sent_whole = writer->WritesDone();
    readable = read_reply_message(*writer, context, reply);
    status = writer->Finish();
    if (!readable) status = compressed_without_encoding_status();
  }
  if (too_large)
    status = grpc::Status(grpc::StatusCode::INTERNAL, std::string(kMessageTooLargeText));
  Metadata metadata = reply_metadata(context);
  auto response = finish_reply<proto::CreateFeatureResponse>(status, reply);
  if (!response) {
    CallEnd end = CallEnd::status;
    if (watchdog.fired()) {
      end = lost_connection(sent_whole);
    } else if (!status.ok() && !too_large && readable && !state.cancelled) {
      end = end_of_connection_status(status, sent_whole);
    }
    return std::unexpected(CreateCallStatus{response.error(), std::move(metadata), end});
  }
  // The server stopped taking the stream and described a feature while items were still to be
  // written: whatever it stored lacks them.
  if (const auto feature = described_feature(*response);
      feature && !open && !too_large && !state.cancelled) {
    return std::unexpected(CreateCallStatus{
        status, std::move(metadata), CallEnd::answered_before_whole_request, std::nullopt,
        EarlyReply{*feature, written_items, feed.received(), false}});
  }
  return CreateCallReply{std::move(metadata), std::move(*response)};
}

bool is_lost(CallEnd end) {
  return end == CallEnd::lost_before_whole_request || end == CallEnd::lost_after_whole_request;
}

std::chrono::milliseconds unread_timeout_of(const CreateCallConnection& connection) {
  return connection.unread_timeout.value_or(kUnreadStallLimits * connection.stall_timeout);
}

// "60" for a minute, "0.5" for half a second.
std::string seconds_text(std::chrono::milliseconds duration) {
  return fmt::format("{:g}", std::chrono::duration<double>(duration).count());
}

// "10 minutes" for ten minutes, "1 minute", "90 s".
std::string duration_text(std::chrono::milliseconds duration) {
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(duration);
  if (minutes.count() > 0 && duration == minutes) {
    return fmt::format("{} minute{}", minutes.count(), minutes.count() == 1 ? "" : "s");
  }
  return seconds_text(duration) + " s";
}

// Whether the question reached the server's connection or no connection carried it, it got no
// answer: the client cannot tell a frozen server from a dead connection, nor either from a
// connection that took the question too late, so the text says what it saw and no more.
std::string stall_text(const StallEnd& stall, bool whole) {
  switch (stall.cause) {
    case StallCause::not_asked_server_shutting_down:
      return fmt::format(kServerShuttingDownFormat, seconds_text(stall.stall_timeout),
                         whole ? kWhetherStoredUnknown : kCancelledNothingStored);
    case StallCause::unread:
      return fmt::format(fmt::runtime(whole ? kUnansweredUploadFormat : kUnreadFormat),
                         duration_text(stall.unread_timeout));
    case StallCause::silent:
    case StallCause::not_asked:
      break;
  }
  return fmt::format(kQuestionUnansweredFormat, seconds_text(stall.stall_timeout),
                     seconds_text(question_time(stall.stall_timeout)),
                     whole ? kWhetherStoredUnknown : kCancelledNothingStored);
}

std::string keepalive_text(const KeepaliveEnd& keepalive, bool whole) {
  const std::string within =
      keepalive.timeout ? fmt::format(" within {}", duration_text(*keepalive.timeout)) : "";
  return fmt::format(kKeepaliveUnansweredFormat, within,
                     whole ? kWhetherStoredUnknown : kCutOffNothingStored);
}

std::string early_reply_text(const EarlyReply& early) {
  return fmt::format(kEarlyReplyFormat, early.sent, early.all_counted ? "" : "at least ",
                     early.made, early.feature_id);
}

grpc::Status status_of(const CreateCallResult& result) {
  return result ? grpc::Status::OK : result.error().status;
}

CreateCallResult stream_upload(detail::CreateCallState& state,
                               const CreateCallConnection& connection) {
  if (!connection.channels) {
    return std::unexpected(
        CreateCallStatus{service_not_ready_status("no connection to the server"), {}});
  }
  PooledChannel upload = connection.channels->lease();
  const auto wait_ready = [&] {
    auto ready =
        upload.wait_until_ready(std::chrono::system_clock::now() + connection.ready_timeout,
                                [&state] { return state.cancelled.load(); });
    if (!ready) {
      kel_helper::tracing::event(kel_helper::tracing::Level::warn, kCreateCallTarget,
                                 "The connection for the upload failed: {}", ready.error().cause);
    }
    return ready.has_value();
  };
  // A connection made before and lost since (the server stopped answering, the connection closed)
  // is no new failure to connect, and the user reads so rather than the status of one.
  const auto not_ready_end = [&upload] {
    return upload.connected_before() ? CallEnd::not_available_again : CallEnd::status;
  };
  if (!wait_ready()) {
    return std::unexpected(
        CreateCallStatus{service_not_ready_status(kTransportErrorText), {}, not_ready_end()});
  }
  const CallRunner runner =
      connection.run_call ? connection.run_call : prepared_attempt_runner(connection.call_headers);
  ConnectionProbe probe(connection.channels, upload.channel(), connection.call_headers);
  const StallEnd stall_limits{StallCause::silent, connection.stall_timeout,
                              unread_timeout_of(connection)};
  StallWatchdog watchdog(
      stall_limits.stall_timeout, stall_limits.unread_timeout,
      [&state, stall_limits](StallCause cause) {
        // The reason goes in first, so that a reader whose send fails now reads it: the reader
        // still sending, the upload is not whole.
        state.end_reason->set(stall_text(
            StallEnd{cause, stall_limits.stall_timeout, stall_limits.unread_timeout}, false));
        state.cancel();
      },
      &probe);
  UploadFeed feed(state.receiver, *state.recycler);
  std::optional<CreateCallResult> last;
  const CallAttempt attempt = [&](grpc::ClientContext& context, bool) {
    last = stream_attempt(state, upload.channel(), feed, context, watchdog);
    return AttemptOutcome(status_of(*last));
  };
  std::optional<CallEnd> resend_end;
  const ResendGate gate = [&]() -> std::optional<grpc::Status> {
    if (!feed.can_replay()) {
      note_replay_impossible();
      return replay_impossible_status();
    }
    if (!wait_ready()) {
      resend_end = not_ready_end();
      return service_not_ready_status(kTransportErrorText);
    }
    feed.start_resend();
    return std::nullopt;
  };
  const grpc::Status status = runner(attempt, gate);
  // A status that no attempt produced (the connection was not ready for the resend, the request
  // could not be sent again) comes without a reply.
  CreateCallResult result =
      std::unexpected(CreateCallStatus{status, {}, resend_end.value_or(CallEnd::status)});
  if (last && same_status(status, status_of(*last))) result = std::move(*last);
  if (const auto stalled = watchdog.fired(); !result && stalled) {
    if (*stalled == StallCause::unread) {
      // The client sees what its transport accepts, not what the server read of it.
      if (result.error().end == CallEnd::lost_after_whole_request) {
        kel_helper::tracing::event(kel_helper::tracing::Level::warn, kCreateCallTarget,
                                   "The server answered the questions but no reply came for {} ms "
                                   "after the whole upload was handed to the transport",
                                   stall_limits.unread_timeout.count());
      } else {
        kel_helper::tracing::event(kel_helper::tracing::Level::warn, kCreateCallTarget,
                                   "The server answered the questions but the transport accepted "
                                   "no more of the upload for {} ms",
                                   stall_limits.unread_timeout.count());
      }
    } else {
      kel_helper::tracing::event(kel_helper::tracing::Level::warn, kCreateCallTarget,
                                 "The server gave no sign of life for {} ms during the upload",
                                 stall_limits.stall_timeout.count());
    }
    // A status no attempt produced: the upload was not sent again whole.
    if (result.error().end == CallEnd::status) {
      result.error().end = CallEnd::lost_before_whole_request;
    }
    result.error().stall =
        StallEnd{*stalled, stall_limits.stall_timeout, stall_limits.unread_timeout};
  } else if (!result && is_lost(result.error().end)) {
    kel_helper::tracing::event(kel_helper::tracing::Level::warn, kCreateCallTarget,
                               "The connection was lost during the upload: {}",
                               status_display_text(result.error().status));
    if (made_up_for_unanswered_keepalive(result.error().status)) {
      result.error().keepalive = KeepaliveEnd{connection.keepalive_timeout};
    }
  }
  return result;
}

void run_create_call(const std::shared_ptr<detail::CreateCallState>& state,
                     const CreateCallConnection& connection) {
  auto result = stream_upload(*state, connection);
  if (!result && result.error().early_reply) {
    // What the reader handed over and was never taken counts too. While a sender remains, more
    // may come: the count is a lower bound then.
    const auto backlog = state->receiver.backlog();
    auto& early = *result.error().early_reply;
    early.made += backlog.queued;
    early.all_counted = backlog.senders_released;
  }
  if (auto failure = create_call_failure_text(result)) {
    kel_helper::tracing::event(kel_helper::tracing::Level::debug, kCreateCallTarget,
                               "create_feature2 ended: {}", *failure);
    state->end_reason->set(std::move(*failure));
  }
  // Senders still at work learn of the end now, with the reason already in place.
  state->receiver.close();
  {
    std::lock_guard lock(state->mutex);
    state->result = std::move(result);
  }
  state->ended.notify_all();
}

}  // namespace

std::optional<std::string> create_call_failure_text(const CreateCallResult& result) {
  if (!result) {
    const auto& failed = result.error();
    switch (failed.end) {
      case CallEnd::lost_before_whole_request:
      case CallEnd::lost_after_whole_request: {
        const bool whole = failed.end == CallEnd::lost_after_whole_request;
        if (failed.stall) return stall_text(*failed.stall, whole);
        if (failed.keepalive) return keepalive_text(*failed.keepalive, whole);
        return std::string(whole ? kServerSilentAfterUpload : kConnectionLostDuringUpload);
      }
      case CallEnd::not_available_again:
        return std::string(kConnectionNotAvailableAgain);
      case CallEnd::refused_before_whole_request:
        return status_display_text(failed.status, failed.metadata) +
               std::string(kNothingStoredNote);
      case CallEnd::answered_before_whole_request:
        if (failed.early_reply) return early_reply_text(*failed.early_reply);
        break;
      case CallEnd::status:
        break;
    }
    return status_display_text(failed.status, failed.metadata);
  }
  const auto& response = result->response;
  switch (response.result_case()) {
    case proto::CreateFeatureResponse::kResponse:
      return std::nullopt;
    case proto::CreateFeatureResponse::kError:
      return server_error_text(response.error());
    default:
      return std::string(kCreateFeatureNoResult);
  }
}

CreateCallHandle::CreateCallHandle(std::shared_ptr<detail::CreateCallState> state,
                                   std::thread thread)
    : state_(std::move(state)), thread_(std::move(thread)) {}

CreateCallHandle::CreateCallHandle(CreateCallHandle&&) noexcept = default;

CreateCallHandle& CreateCallHandle::operator=(CreateCallHandle&& other) noexcept {
  if (this != &other) {
    CreateCallHandle released(std::move(*this));
    state_ = std::move(other.state_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

CreateCallHandle::~CreateCallHandle() {
  if (!thread_.joinable()) return;
  bool ended = false;
  {
    std::lock_guard lock(state_->mutex);
    ended = state_->result.has_value();
  }
  if (!ended) state_->cancel();
  thread_.join();
}

CreateCallResult CreateCallHandle::wait() {
  std::unique_lock lock(state_->mutex);
  state_->ended.wait(lock, [&] { return state_->result.has_value(); });
  return *state_->result;
}

std::optional<CreateCallResult> CreateCallHandle::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  if (!state_->ended.wait_for(lock, timeout, [&] { return state_->result.has_value(); })) {
    return std::nullopt;
  }
  return *state_->result;
}

void CreateCallHandle::cancel() {
  if (state_) state_->cancel();
}

CreateCallCanceller::CreateCallCanceller(std::shared_ptr<detail::CreateCallState> state)
    : state_(std::move(state)) {}

void CreateCallCanceller::cancel() const {
  if (state_) state_->cancel();
}

std::expected<OpenedUploadStream, ErrorReport> start_create_call(CreateCallConnection connection,
                                                                 std::size_t capacity) {
  auto channel = make_upload_channel(capacity);
  auto state = std::make_shared<detail::CreateCallState>(std::move(channel.receiver),
                                                         channel.end_reason, channel.recycler);
  std::thread thread;
  try {
    thread = std::thread(run_create_call, state, std::move(connection));
  } catch (const std::system_error& error) {
    return std::unexpected(
        ErrorReport::message(fmt::format("Could not start the upload: {}", error.what())));
  }
  CreateCallCanceller canceller(state);
  return OpenedUploadStream{std::move(channel.sink), CreateCallHandle(state, std::move(thread)),
                            std::move(canceller)};
}

std::optional<std::int64_t> next_shared_item(const UploadContext& context) {
  const std::uint64_t index = context.cursor->fetch_add(1);
  if (index >= context.feature_property_ids.size()) return std::nullopt;
  return context.feature_property_ids[index];
}

std::expected<OpenedUpload, ErrorReport> open_upload_stream(UploadContext& context) {
  auto opened = start_create_call(context.connection);
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (!context.result_sender.send(std::move(opened->call))) {
    // The handle came back and is released here, which cancels the call.
    return std::unexpected(ErrorReport::message(std::string(kResultChannelClosed)));
  }
  return OpenedUpload{std::move(opened->sink), std::move(opened->canceller)};
}

}  // namespace kel_network::sending_geometry
