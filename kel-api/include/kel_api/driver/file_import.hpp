// The import of one file of any supported format as one new feature of a feature class.
//
// The profile upload calls `kelr_create_feature` (feature_api.hpp) once per profile with a
// request of format SHPPROFILE, z axis 1, its commit, and import options whose reader fields name
// the profile (feature_name), its position-line feature (feature_idx), its depth factor
// (profile_exaggeration_factor = 1 / exaggeration), its line files and, in gate_kind, the line
// checking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <kel_helper/bounded_channel.hpp>
#include <kel_network/sending_geometry/collection.hpp>
#include <kel_parsers/lib/z_axis_type.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "kel_api/api_client.hpp"
#include "kel_api/driver/attribute_mapping.hpp"
#include "kel_api/driver/import_options.hpp"
#include "kel_api/error.hpp"
#include "kel_api/input_format.hpp"
#include "kel_api/records.hpp"

namespace kel3_api {

struct FileImportRequest {
  SrsChoice srs;
  std::int64_t feature_class_id = 0;
  // Replaces the class's own mapping (get_attribute_mapping); not read by the import itself.
  std::optional<std::vector<AttributeMapping>> user_mapping;
  // -1: a commit "auto-created commit" is created for the feature.
  std::int64_t commit_id = -1;
  std::string folder;
  std::string file_name;
  // The new feature's name.
  std::string name;
  // Feature-class property ids, handed out one per uploaded property in order.
  std::vector<std::optional<std::int64_t>> entries;
  ImportOptions import_options;
  // 1 spatial, 2 temporal.
  std::int32_t z_axis = 1;
  InputFormat input_format = InputFormat::SHP;
};

using FeatureMetadata = kel_network::sending_geometry::UploadOptions;
using CreateCallHandle = kel_network::sending_geometry::CreateCallHandle;
using ResultReceiver = kel_helper::BoundedChannelReceiver<CreateCallHandle>;

struct StartedReader {
  kel_network::sending_geometry::UploadCollection collection;
  // Holds the create call's handle once the reader has opened its collection.
  ResultReceiver results;
};

// Splits the path into folder and file name, builds the upload target on a clone of the feature
// service client and runs the format's reader to its end. Fails with "Path without parent
// passed", "Path without filename passed", "None UTF8 path passed", the client's error,
// "<FORMAT> is an unsupported input format", or the reader's own error. On failure every handle
// already deposited is dropped, which cancels its create call.
[[nodiscard]] Result<StartedReader> run_file_reader(
    const std::filesystem::path& path, ApiClient& client, FeatureMetadata metadata,
    std::vector<std::optional<std::int64_t>> entries, const ImportOptions& import_options,
    InputFormat format, kel_parsers::ZAxisType z_axis);

// The commit to use: `commit_id` unchanged unless it is -1, which creates "auto-created commit".
[[nodiscard]] Result<std::int64_t> get_or_create_commit(ApiClient& client, std::int64_t commit_id);

// The created feature of a create call's outcome: a status, the text of a lost connection or of a
// refusal before the whole upload was sent (create_call_failure_text), the server's error, "Create
// feature returned no result" for an empty reply, "Feature description is set" for a reply without
// one.
[[nodiscard]] Result<FeatureRecord> feature_of_reply(
    kel_network::sending_geometry::CreateCallResult result);

// Commit, reference system, z axis, reader, finish, then the create call's reply: the created
// feature, or the first failure ("Could not identify z-axis type.", "Upload canceled", "Create
// feature returned no result", the server's error, ...). A commit created here stays on the server
// whatever happens later. A stop requested through `stop` while the reply is awaited cancels the
// call, which then fails with its CANCELLED status and leaves nothing of the feature on the server.
[[nodiscard]] Result<FeatureRecord> create_feature_from_file(ApiClient& client,
                                                             AttributeIdMap mapping,
                                                             const FileImportRequest& request,
                                                             std::stop_token stop = {});

}  // namespace kel3_api
