// Binding the picked attributes, creating missing ones on request.
#include "quenby/upload/attribute_bindings.hpp"

#include <algorithm>

namespace quenby::upload {

// Turns the picked attributes, one list per sub-feature kind, into bindings of attribute names to
// class attribute ids. An attribute the class already has is bound by its id; another is first
// created on the server if `auto_create` is set, and is left out otherwise.
std::expected<std::vector<AttributeBinding>, kel_helper::ErrorReport> prepare_attribute_bindings(
    UploadServer& server, std::int64_t feature_class_id, const AttributeSelection& selection,
    bool auto_create, std::ostream& progress) {
  std::vector<AttributeBinding> bindings;
  // Lists beyond the known kinds are ignored, and missing ones count as empty.
  const std::size_t kinds = std::min(selection.size(), kSubFeatureKindNames.size());
  for (std::size_t kind = 0; kind < kinds; ++kind) {
    const std::string kind_name(kSubFeatureKindNames[kind]);
    for (const auto& picked : selection[kind]) {
      if (picked.class_attribute) {
        bindings.push_back(
            {picked.class_attribute->id, picked.class_attribute->kind_name, picked.name});
        continue;
      }
      if (!auto_create) continue;
      progress << "creating " << picked.name << std::endl;
      auto created = server.add_class_attribute(
          feature_class_id,
          {.name = picked.name, .kind_name = kind_name, .datatype = picked.datatype});
      // The first failure discards the bindings, but attributes created before it are not removed
      // from the server.
      if (!created) return std::unexpected(std::move(created.error()));
      bindings.push_back({*created, kind_name, picked.name});
    }
  }
  return bindings;
}

}  // namespace quenby::upload
