// The typed server operations: each takes the connected client and plain arguments and returns a
// client record, or the report of the call, of the reply check or of the conversion.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "kel_api/api_client.hpp"
#include "kel_api/error.hpp"
#include "kel_api/records.hpp"
#include "kel_feature_class.pb.h"

namespace kel3_api {

namespace commits_api {
// "/KelCommits/CreateCommit"
[[nodiscard]] Result<CommitRecord> create_commit(ApiClient& client,
                                                 std::string_view commit_message);
}  // namespace commits_api

namespace feature_class_api {
// "/KelFeatureClassApi/get_feature_class_descriptions", in reply order.
[[nodiscard]] Result<std::vector<FeatureClassWithCount>> get_feature_class_descriptions(
    ApiClient& client);
// "/KelFeatureClassApi/get_feature_class_description"
[[nodiscard]] Result<FeatureClassDetails> get_feature_class_description(
    ApiClient& client, std::int64_t feature_class_id);
// "/KelFeatureClassApi/get_fc_description_of_feature": the wire description of the class that
// holds the feature, for the attribute mapping of an import.
[[nodiscard]] Result<proto::FeatureClassDescription> get_fc_description_of_feature(
    ApiClient& client, std::int64_t feature_id);
// "/KelFeatureClassApi/add_feature_attribute"; the attribute is checked before anything is sent.
[[nodiscard]] Result<AttributeRecord> add_feature_attribute(ApiClient& client,
                                                            std::int64_t feature_class_id,
                                                            const NewAttribute& attribute);
}  // namespace feature_class_api

namespace srs_api {
// "/KelSrsApi/list_srs", in reply order.
[[nodiscard]] Result<std::vector<SrsRecord>> list_srs(ApiClient& client);
}  // namespace srs_api

namespace user_api {
// "/KelUserManagment/GetUserByName"
[[nodiscard]] Result<UserRecord> get_user_by_name(ApiClient& client, std::string_view name);
}  // namespace user_api

}  // namespace kel3_api
