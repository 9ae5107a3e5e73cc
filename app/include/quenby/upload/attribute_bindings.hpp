// Turning the picked attributes into bindings to feature-class attributes, once per upload.
#pragma once

#include <cstdint>
#include <expected>
#include <ostream>
#include <vector>

#include "kel_helper/error_report.hpp"
#include "quenby/upload/attribute_selection.hpp"
#include "quenby/upload/upload_server.hpp"

namespace quenby::upload {

// A picked attribute the class knows is bound to that class attribute (with the class
// attribute's own kind). One the class lacks is created for its list's kind when
// `auto_create` is set, announced by "creating <name>" on `progress`, and left out otherwise.
// The first failed creation ends the preparation; attributes created before it stay.
[[nodiscard]] std::expected<std::vector<AttributeBinding>, kel_helper::ErrorReport>
prepare_attribute_bindings(UploadServer& server, std::int64_t feature_class_id,
                           const AttributeSelection& selection, bool auto_create,
                           std::ostream& progress);

}  // namespace quenby::upload
