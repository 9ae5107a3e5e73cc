// The import of one file: commit, reader, finish and the create call's reply.
#include <kel_network/sending_geometry/collection.hpp>
#include <stop_token>

#include "kel_api/conversions.hpp"
#include "kel_api/driver/file_import.hpp"
#include "kel_api/typed_operations.hpp"

namespace kel3_api {
namespace sending = kel_network::sending_geometry;

// Carries one file import from commit to created feature. The commit id and spatial reference are
// settled first, then the reader runs and fills an upload collection, the collection is finished,
// and the handle of the create call is taken from a channel and waited on. The reply is finally
// unpacked into a feature record. Each step returns early on failure, so a later step can rely on
// the results of the earlier ones.
Result<FeatureRecord> feature_of_reply(sending::CreateCallResult result) {
  if (!result && result.error().end != sending::CallEnd::status) {
    return std::unexpected(ErrorReport::message(*sending::create_call_failure_text(result)));
  }
  // From here on a failure is a gRPC status, kept with its metadata instead of being flattened to
  // text.
  if (!result) {
    return std::unexpected(ErrorReport(
        GrpcStatusError{std::move(result.error().status), std::move(result.error().metadata)}));
  }
  auto& response = result->response;
  // The call can succeed at the gRPC level and still carry an error in its body, so this is
  // checked before the payload is looked for.
  if (response.has_error()) return std::unexpected(ErrorReport(KelProtoError{response.error()}));
  if (!response.has_response()) {
    return std::unexpected(ErrorReport::message(std::string(sending::kCreateFeatureNoResult)));
  }
  if (!response.response().has_feature_description()) {
    return std::unexpected(ErrorReport::message("Feature description is set"));
  }
  return feature_description_from_proto(
      std::move(*response.mutable_response()->mutable_feature_description()));
}

Result<std::int64_t> get_or_create_commit(ApiClient& client, std::int64_t commit_id) {
  // The value -1 asks for a new commit; any other value, 0 included, is passed on without being
  // looked up.
  if (commit_id != -1) return commit_id;
  auto commit = commits_api::create_commit(client, "auto-created commit");
  if (!commit) return std::unexpected(std::move(commit.error()));
  return commit->id;
}

Result<FeatureRecord> create_feature_from_file(ApiClient& client, AttributeIdMap mapping,
                                               const FileImportRequest& request,
                                               std::stop_token stop) {
  auto commit_id = get_or_create_commit(client, request.commit_id);
  if (!commit_id) return std::unexpected(std::move(commit_id.error()));
  auto srs = srs_to_proto(request.srs);
  if (!srs) return std::unexpected(std::move(srs.error()));

  FeatureMetadata metadata;
  metadata.srs = std::move(*srs);
  metadata.mapping = std::move(mapping);
  metadata.feature_class_id = request.feature_class_id;
  metadata.commit_id = *commit_id;
  metadata.name = request.name;
  // Unchecked here: a code that names no z axis fails below, before anything is sent.
  metadata.coordinatesystem = request.z_axis;
  const std::filesystem::path path = std::filesystem::path(request.folder) / request.file_name;

  auto z_axis = kel_parsers::z_axis_type_from_code(request.z_axis);
  if (!z_axis) return std::unexpected(ErrorReport::message("Could not identify z-axis type."));

  auto started = run_file_reader(path, client, std::move(metadata), request.entries,
                                 request.import_options, request.input_format, *z_axis);
  if (!started) return std::unexpected(std::move(started.error()));
  // Must come before the handle is taken: finishing consumes the collection, and an error here is
  // reported in place of the create call's outcome.
  if (auto finished = finish_collection(std::move(started->collection)); !finished) {
    return std::unexpected(std::move(finished.error()));
  }
  // The reader and its collection are gone: the handle is in the channel, or never came.
  auto call = started->results.try_receive();
  started->results.close();
  if (!call) return std::unexpected(ErrorReport::message("Upload canceled"));
  // A server that holds the reply back would otherwise keep a stopped upload waiting.
  const std::stop_callback stopping(stop, [&call] { call->cancel(); });
  return feature_of_reply(call->wait());
}

}  // namespace kel3_api
