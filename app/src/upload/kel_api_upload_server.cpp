// The upload's server calls, each one typed operation of the Kel API client.
#include "quenby/upload/kel_api_upload_server.hpp"

#include <optional>
#include <utility>

#include "kel_api/driver/attribute_mapping.hpp"
#include "kel_api/driver/file_import.hpp"
#include "kel_api/feature_api.hpp"
#include "kel_api/pirk_api.hpp"
#include "kel_api/typed_operations.hpp"
#include "kel_helper/tracing.hpp"
#include "quenby/main_view_login.hpp"

namespace quenby::upload {
namespace {

using kel_helper::ErrorReport;

// Restates the upload's request in the API's terms. What varies comes from the request; the
// geometry type, axis and input format are fixed, since everything sent through here is a profile.
kel3_api::FileImportRequest file_import_request(const FeatureUploadRequest& request) {
  kel3_api::FileImportRequest imported;
  imported.srs = kel3_api::srs_choice::Id{request.srs_id};
  imported.feature_class_id = request.feature_class_id;
  std::vector<kel3_api::AttributeMapping> mapping;
  for (const auto& binding : request.attribute_bindings) {
    // The sub-feature kind goes along with the id, so the binding keeps the kind it was picked
    // for.
    mapping.push_back({.name = binding.attribute_name,
                       .id = binding.attribute_id,
                       .subfeature_kind = binding.kind_name});
  }
  imported.user_mapping = std::move(mapping);
  imported.commit_id = request.commit_id;
  imported.folder = request.files.directory;
  imported.file_name = request.files.location_file_name;
  imported.name = request.feature_name;
  // A reference into `imported`, so the assignments below fill the request itself.
  auto& reader = imported.import_options.reader;
  reader.feature_name = request.feature_name;
  // Counts every feature of the location file, also those without a name, as
  // `position_line_feature` found it.
  reader.feature_idx = request.files.position_line_feature_index;
  reader.profile_exaggeration_factor = request.profile_exaggeration_factor;
  reader.line_files = request.files.line_files;
  imported.import_options.gate_kind = request.gate_kind;
  imported.import_options.geometry_type =
      static_cast<std::uint8_t>(kel3_api::GeometryType::Profile);
  imported.z_axis = 1;
  imported.input_format = kel3_api::InputFormat::SHPPROFILE;
  return imported;
}

// Carries out the upload's steps through one API client, handing errors on unchanged and reducing
// returned records to their ids. The object owns the client and drops it when destroyed; a copy
// would drop it a second time, so copying is deleted. The cached class mapping is changed without
// a lock, so calls on one object must not overlap.
class KelApiUploadServer final : public UploadServer {
 public:
  explicit KelApiUploadServer(kel3_api::ApiClient client) : client_(std::move(client)) {}
  ~KelApiUploadServer() override { kel3_api::drop_api_client(client_); }
  KelApiUploadServer(const KelApiUploadServer&) = delete;
  KelApiUploadServer& operator=(const KelApiUploadServer&) = delete;

  ServerResult<std::int64_t> create_commit(const std::string& message) override {
    auto commit = kel3_api::commits_api::create_commit(client_, message);
    if (!commit) return std::unexpected(std::move(commit.error()));
    return commit->id;
  }

  ServerResult<std::int64_t> add_class_attribute(std::int64_t feature_class_id,
                                                 const NewClassAttribute& attribute) override {
    // The class attribute's `extra_text` holds the name of the sub-feature kind.
    const kel3_api::NewAttribute created{.name = attribute.name,
                                         .extra_text = attribute.kind_name,
                                         .datatype = attribute.datatype,
                                         .constrained = std::nullopt};
    // Cleared before the call and whatever its outcome: a call that fails may still have changed
    // the class, and a stale mapping would lack the new attribute.
    class_mapping_.reset();
    auto record =
        kel3_api::feature_class_api::add_feature_attribute(client_, feature_class_id, created);
    if (!record) return std::unexpected(std::move(record.error()));
    return record->id;
  }

  // The stop token reaches the import only; fetching the class's mapping beforehand does not look
  // at it.
  ServerResult<std::int64_t> create_feature(const FeatureUploadRequest& request,
                                            std::stop_token stop) override {
    auto feature = create_feature_from_request(file_import_request(request), std::move(stop));
    if (!feature) return std::unexpected(std::move(feature.error()));
    return feature->id;
  }

  // Puts the feature under the parent link as a geometry. The link the API returns is not passed
  // on; the caller learns only whether it worked.
  ServerResult<void> link_feature(std::int64_t parent_link_id, std::int64_t feature_id,
                                  std::int32_t owner_id) override {
    auto link = kel3_api::pirk_api::kelr_create_link_adjacency(
        client_, parent_link_id, feature_id, kel3_api::pirk_api::TargetType::Geometry, owner_id, 0);
    if (!link) return std::unexpected(std::move(link.error()));
    return {};
  }

 private:
  // The API's create-feature entry: the bindings laid over the class's attribute mapping, then
  // the import of the profile.
  kel3_api::Result<kel3_api::FeatureRecord> create_feature_from_request(
      const kel3_api::FileImportRequest& request, std::stop_token stop) {
    // The span lives to the end of the function, so it covers the mapping's lookup as well as the
    // import.
    kel_helper::tracing::Span span("kelr_create_feature");
    auto class_mapping = class_mapping_of(request.feature_class_id);
    // Without the class's mapping there is nothing to lay the bindings over, so no import is
    // started.
    if (!class_mapping) return std::unexpected(std::move(class_mapping.error()));
    return kel3_api::create_feature_from_file(
        client_, kel3_api::apply_user_mapping(*class_mapping, request.user_mapping), request,
        std::move(stop));
  }

  // Every profile of an upload goes to one class, so its description is fetched once, not once
  // per profile; an attribute the upload adds to the class makes the next profile fetch it anew.
  kel3_api::Result<kel3_api::AttributeIdMap> class_mapping_of(std::int64_t feature_class_id) {
    // Returned by value, so a later reset of the cache does not touch a mapping already in use.
    if (class_mapping_ && class_mapping_->first == feature_class_id) return class_mapping_->second;
    auto fetched = kel3_api::get_attribute_mapping_for_class(
        client_, kel3_api::ClassSelector::of_class(feature_class_id));
    // A failed fetch leaves the cache as it was, so the next profile tries again.
    if (!fetched) return std::unexpected(std::move(fetched.error()));
    // The cache takes its copy first; only then is the fetched mapping moved out to the caller.
    class_mapping_.emplace(feature_class_id, *fetched);
    return std::move(*fetched);
  }

  kel3_api::ApiClient client_;
  // The class id and its mapping. Only one class is held, and asking for another replaces it.
  std::optional<std::pair<std::int64_t, kel3_api::AttributeIdMap>> class_mapping_;
};

}  // namespace

// Logs in first if needed, so no server object exists without a client. A failed login is passed
// on as its text alone.
ServerResult<std::unique_ptr<UploadServer>> connect_kel_api_upload_server(AppState& app_state) {
  auto client = ensure_logged_in(app_state);
  if (!client) return std::unexpected(ErrorReport::message(std::move(client.error().text)));
  return std::make_unique<KelApiUploadServer>(std::move(*client));
}

}  // namespace quenby::upload
