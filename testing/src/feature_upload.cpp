// Reads one upload stream, reassembles it and stores the feature only when the stream closed
// properly: a stream that breaks, ends without the collection's footer, is cancelled or is ended
// early by a fault leaves the store as it was.
#include "feature_upload.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "error_records.hpp"
#include "kel_services.grpc.pb.h"
#include "kel_testing/upload_assembler.hpp"

namespace kel_testing {
namespace {

using grpc::ServerContext;
using grpc::Status;

// The feature's box: the axis-aligned bounds of every point of every geometry.
void set_bounding_box(const UploadedFeature& feature, proto::FeatureDescription* description) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  UploadedPoint low{kInfinity, kInfinity, kInfinity};
  UploadedPoint high{-kInfinity, -kInfinity, -kInfinity};
  std::int64_t count = 0;
  const auto take = [&](const UploadedGeometry& geometry) {
    for (const auto& point : geometry.points) {
      low = {std::min(low.x, point.x), std::min(low.y, point.y), std::min(low.z, point.z)};
      high = {std::max(high.x, point.x), std::max(high.y, point.y), std::max(high.z, point.z)};
      ++count;
    }
  };
  take(feature.collection);
  for (const auto& part : feature.parts) take(part);
  auto* metadata = description->mutable_additional_metadata();
  metadata->set_feature_id(feature.id);
  metadata->set_is_up_to_date(true);
  metadata->set_vertex_count(count);
  if (count == 0) return;
  auto* box = description->mutable_box();
  box->mutable_o()->set_x(low.x);
  box->mutable_o()->set_y(low.y);
  box->mutable_o()->set_z(low.z);
  box->mutable_u()->set_x(high.x - low.x);
  box->mutable_v()->set_y(high.y - low.y);
  box->mutable_w()->set_z(high.z - low.z);
}

// Checks the header's references against the store and keeps the feature.
std::expected<std::int64_t, proto::Error> store_feature(StoreData& data, const User& caller,
                                                        UploadedFeature& feature) {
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
  data.uploads.push_back(feature);
  return feature.id;
}

class FeatureService final : public KelFeatureApi::Service {
 public:
  explicit FeatureService(CallGate& gate) : gate_(gate) {}

  Status create_feature2(ServerContext* context,
                         grpc::ServerReader<proto::CreateFeatureStream>* reader,
                         proto::CreateFeatureResponse* reply) override {
    auto admission = gate_.admit(context, Method::create_feature2, {});
    if (auto* refusal = std::get_if<Status>(&admission)) return *refusal;
    const auto& call = std::get<AdmittedCall>(admission);
    const Fault* fault = call.fault ? &call.fault->fault : nullptr;
    const auto limit = fault != nullptr ? fault->end_stream_after : std::nullopt;

    UploadAssembler assembler;
    std::optional<UploadError> broken;
    std::size_t count = 0;
    proto::CreateFeatureStream message;
    while (!(limit && count >= *limit) && reader->Read(&message)) {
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
    if (limit) return end_early(call, context, reply);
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
        [&](StoreData& data) { return store_feature(data, call.caller, *feature); });
    if (!stored) {
      *reply->mutable_error() = std::move(stored.error());
      return gate_.finish(call.record, context, Status::OK, true);
    }
    auto* description = reply->mutable_response()->mutable_feature_description();
    const auto& header = feature->collection.header;
    description->set_id(*stored);
    description->set_name(header.name());
    description->set_type(header.feature_type());
    description->set_feature_class_id(header.feature_class_id());
    set_bounding_box(*feature, description);
    return gate_.finish(call.record, context, Status::OK);
  }

 private:
  // The fault's status or error envelope, or ABORTED, with the rest of the stream unread.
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
    return gate_.finish(call.record, context,
                        Status(grpc::StatusCode::ABORTED, "The server ended the upload early"));
  }

  CallGate& gate_;
};

}  // namespace

std::unique_ptr<grpc::Service> make_feature_service(CallGate& gate) {
  return std::make_unique<FeatureService>(gate);
}

}  // namespace kel_testing
