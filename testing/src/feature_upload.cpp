// Reads one upload stream, reassembles it and stores the feature only when the stream closed
// properly: a stream that breaks, ends without the collection's footer, is cancelled or is ended
// early by a fault leaves the store as it was.
#include "feature_upload.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "error_records.hpp"
#include "feature_box.hpp"
#include "kel_replies.pb.h"
#include "kel_testing/upload_assembler.hpp"

namespace kel_testing {
namespace {

using grpc::ServerContext;
using grpc::Status;

// The reply's description of a stored feature.
proto::FeatureDescription describe_stored(const UploadedFeature& feature) {
  proto::FeatureDescription description;
  description.set_id(feature.id);
  const auto& header = feature.collection.header;
  description.set_name(header.name());
  description.set_type(header.feature_type());
  description.set_feature_class_id(header.feature_class_id());
  std::int64_t count = static_cast<std::int64_t>(feature.collection.points.size());
  for (const auto& part : feature.parts) count += static_cast<std::int64_t>(part.points.size());
  auto* metadata = description.mutable_additional_metadata();
  metadata->set_feature_id(feature.id);
  metadata->set_is_up_to_date(true);
  metadata->set_vertex_count(count);
  *description.mutable_box() = feature_box(feature);
  return description;
}

// Checks the header's references against the store, keeps the feature and describes it. The
// feature is moved in, not copied: an upload of millions of vertices would otherwise be copied and
// then freed while the client waits for its reply.
std::expected<proto::FeatureDescription, proto::Error> store_feature(StoreData& data,
                                                                     const User& caller,
                                                                     UploadedFeature&& feature) {
  const auto& header = feature.collection.header;
  if (caller.right != proto::Write && caller.right != proto::Admin) {
    return std::unexpected(
        error_record("AccessDenied", fmt::format("The user {} may not change data", caller.name)));
  }
  if (data.feature_class(header.feature_class_id()) == nullptr) {
    return std::unexpected(
        error_record("FeatureClassNotFound",
                     fmt::format("No feature class has the id {}", header.feature_class_id())));
  }
  if (!data.has_commit(header.commit_id())) {
    return std::unexpected(
        error_record("CommitNotFound", fmt::format("No commit has the id {}", header.commit_id())));
  }
  if (header.srs().param_case() == proto::RequestSrs::kSrsId &&
      data.reference_system(header.srs().srs_id()) == nullptr) {
    return std::unexpected(error_record(
        "SrsNotFound", fmt::format("No reference system has the id {}", header.srs().srs_id())));
  }
  feature.id = data.next_id++;
  data.features.push_back(Feature{feature.id, header.name(), header.feature_class_id()});
  proto::FeatureDescription description = describe_stored(feature);
  data.uploads.push_back(std::move(feature));
  return description;
}

class FeatureService final {
 public:
  explicit FeatureService(CallGate& gate) : gate_(gate) {}

  Status create_feature2(ServerContext* context,
                         const std::function<bool(proto::CreateFeatureStream*)>& read,
                         proto::CreateFeatureResponse* reply) {
    auto admission = gate_.admit(context, Method::create_feature2, {});
    if (auto* refusal = std::get_if<Status>(&admission)) return *refusal;
    const auto& call = std::get<AdmittedCall>(admission);
    const Fault* fault = call.fault ? &call.fault->fault : nullptr;
    const bool ends_early = fault != nullptr && fault->end_stream_after.has_value();
    const std::size_t limit = ends_early ? *fault->end_stream_after : 0;

    UploadAssembler assembler;
    std::optional<UploadError> broken;
    std::size_t count = 0;
    // A server that reads slowly takes each message only after a pause.
    const auto pause_before_read = [&] {
      return fault == nullptr || fault->read_interval.count() == 0 ||
             gate_.stop_signal().wait(context, fault->read_interval);
    };
    // A server that takes its time answers other calls before it reads anything.
    const bool held = fault != nullptr && fault->hold_until_answered &&
                      !gate_.wait_for_answered(context, *fault->hold_until_answered, call.record);
    proto::CreateFeatureStream message;
    while (!held && !(ends_early && count >= limit) && pause_before_read() && read(&message)) {
      ++count;
      gate_.count_stream_message(call.record);
      // After a broken message the rest is drained, so the client learns of it from the reply.
      if (!broken) {
        if (auto accepted = assembler.accept(message); !accepted) broken = accepted.error();
      }
    }
    if (context->IsCancelled()) {
      return gate_.finish(call.record, context,
                          Status(grpc::StatusCode::CANCELLED, "The upload was cancelled"));
    }
    if (ends_early) return end_early(call, context, reply);
    if (call.fault && call.fault->error_record) {
      *reply->mutable_error() = *call.fault->error_record;
      return gate_.finish(call.record, context, Status::OK, true);
    }
    if (broken) {
      return gate_.finish(call.record, context,
                          Status(grpc::StatusCode::INVALID_ARGUMENT, broken->message));
    }
    auto feature = std::move(assembler).finish();
    if (!feature) {
      return gate_.finish(call.record, context,
                          Status(grpc::StatusCode::INVALID_ARGUMENT, feature.error().message));
    }
    auto stored = gate_.store().write(
        [&](StoreData& data) { return store_feature(data, call.caller, std::move(*feature)); });
    if (!stored) {
      *reply->mutable_error() = std::move(stored.error());
      return gate_.finish(call.record, context, Status::OK, true);
    }
    *reply->mutable_response()->mutable_feature_description() = std::move(*stored);
    return gate_.finish(call.record, context, Status::OK);
  }

 private:
  // The fault's status, error envelope or reply bytes, or ABORTED, with the rest of the stream
  // unread.
  Status end_early(const AdmittedCall& call, ServerContext* context,
                   proto::CreateFeatureResponse* reply) {
    const auto& fault = call.fault->fault;
    if (fault.status) {
      return gate_.finish(
          call.record, context,
          Status(static_cast<grpc::StatusCode>(fault.status->code), fault.status->message));
    }
    if (call.fault->error_record) {
      *reply->mutable_error() = *call.fault->error_record;
      return gate_.finish(call.record, context, Status::OK, true);
    }
    // The fault's bytes take the reply's place: a server that answers before the stream ended.
    if (fault.reply_bytes) return gate_.finish(call.record, context, Status::OK);
    return gate_.finish(call.record, context,
                        Status(grpc::StatusCode::ABORTED, "The server ended the upload early"));
  }

  CallGate& gate_;
};

}  // namespace

void add_feature_service(ShapedReplyService& service, CallGate& gate) {
  auto feature = std::make_shared<FeatureService>(gate);
  service.add_client_stream<proto::CreateFeatureStream, proto::CreateFeatureResponse>(
      Method::create_feature2,
      [feature](ServerContext* context, const auto& read, proto::CreateFeatureResponse* reply) {
        return feature->create_feature2(context, read, reply);
      });
}

}  // namespace kel_testing
