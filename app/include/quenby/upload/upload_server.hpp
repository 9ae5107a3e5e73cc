// The server calls of one profile upload, one at a time over one connection.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "kel_helper/error_report.hpp"
#include "quenby/attribute_datatype.hpp"
#include "quenby/states.hpp"
#include "quenby/upload/profile_request.hpp"

namespace quenby::upload {

template <typename T>
using ServerResult = std::expected<T, kel_helper::ErrorReport>;

// An attribute to add to the feature class for one sub-feature kind.
struct NewClassAttribute {
  std::string name;
  std::string kind_name;
  AttributeDatatype datatype = AttributeDatatype::Int;
};

class UploadServer {
 public:
  virtual ~UploadServer() = default;
  // The new commit's id.
  [[nodiscard]] virtual ServerResult<std::int64_t> create_commit(const std::string& message) = 0;
  // The new attribute's id.
  [[nodiscard]] virtual ServerResult<std::int64_t> add_class_attribute(
      std::int64_t feature_class_id, const NewClassAttribute& attribute) = 0;
  // Imports the profile as one new feature; its id. A stop requested through `stop` while the
  // server's answer is awaited cancels the call, and the server keeps nothing of the feature.
  [[nodiscard]] virtual ServerResult<std::int64_t> create_feature(
      const FeatureUploadRequest& request, std::stop_token stop) = 0;
  // Links the feature under the Pirk element link `parent_link_id`, owned by `owner_id`.
  [[nodiscard]] virtual ServerResult<void> link_feature(std::int64_t parent_link_id,
                                                        std::int64_t feature_id,
                                                        std::int32_t owner_id) = 0;
};

// Logs in anew with the login held in `AppState`.
using ConnectUploadServer =
    std::function<ServerResult<std::unique_ptr<UploadServer>>(AppState& app_state)>;

}  // namespace quenby::upload
