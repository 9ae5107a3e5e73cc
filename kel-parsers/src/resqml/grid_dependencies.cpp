// A grid's needs among the package's skipped objects, and its properties left out.
#include "grid_dependencies.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

#include "kel_helper/tracing.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::resqml::detail {
namespace {

// The object types the conversion reads when the grid's relationships name them.
constexpr std::array<std::string_view, 4> kRelatedTypesUsed{
    "obj_ContinuousProperty", "obj_CategoricalProperty", "obj_DiscreteProperty",
    "obj_SubRepresentation"};

std::unordered_set<Uuid> related_uuids(std::span<const Relationship> relationships) {
  std::unordered_set<Uuid> uuids;
  for (const Relationship& relationship : relationships) {
    if (const auto uuid = relationship.id.uuid()) uuids.insert(*uuid);
  }
  return uuids;
}

bool is_used_when_related(std::string_view object_type) {
  return std::find(kRelatedTypesUsed.begin(), kRelatedTypesUsed.end(), object_type) !=
         kRelatedTypesUsed.end();
}

struct PropertyRef {
  const Citation& citation;
  const DataObjectReference& supporting_representation;
};

std::optional<PropertyRef> as_property(const ResqmlObject& object) {
  return std::visit(
      [](const auto& held) -> std::optional<PropertyRef> {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, ContinuousProperty> ||
                      std::is_same_v<Held, CategoricalProperty> ||
                      std::is_same_v<Held, DiscreteProperty>) {
          return PropertyRef{held.citation, held.supporting_representation};
        } else {
          return std::nullopt;
        }
      },
      object);
}

// RESQML writers name a part after its object: "obj_<type>_<uuid>.xml". The UUID in the name
// is what is left to know a part by when its content cannot be parsed at all.
std::optional<Uuid> uuid_in_part_name(std::string_view part_name) {
  std::string_view stem = part_name.substr(part_name.rfind('/') + 1);
  stem = stem.substr(0, stem.rfind('.'));
  const auto underscore = stem.rfind('_');
  if (underscore != std::string_view::npos) stem.remove_prefix(underscore + 1);
  auto uuid = parse_uuid(stem);
  return uuid ? std::optional(*uuid) : std::nullopt;
}

// The UUIDs the skipped object may carry: the one its root element names, when that could be
// read, and, however its reading failed, the one its part name carries.
std::vector<Uuid> possible_uuids(const SkippedObject& skipped) {
  std::vector<Uuid> uuids;
  for (const auto& uuid : {skipped.summary.uuid, uuid_in_part_name(skipped.part_name)}) {
    if (uuid && std::find(uuids.begin(), uuids.end(), *uuid) == uuids.end()) uuids.push_back(*uuid);
  }
  return uuids;
}

// The object's own error, under a text that names it and, when given, the grid that needs it.
kel_geometry::ErrorReport cannot_be_read(const SkippedObject& skipped,
                                         const IjkGridRepresentation* needed_by) {
  const std::string whose =
      needed_by == nullptr ? "" : fmt::format(" of grid \"{}\"", needed_by->citation.title);
  return kel_geometry::ErrorReport(*skipped.error)
      .wrap_with_message(fmt::format("{} ({}){} cannot be read: {}", skipped.part_name,
                                     skipped.object_type, whose, skipped.error->text()));
}

void warn_left_out(const IjkGridRepresentation& grid, std::string_view property,
                   std::string_view reason) {
  kel_helper::tracing::event(kel_helper::tracing::Level::warn, kTraceTarget,
                             "Property {} of grid \"{}\" is not imported: {}", property,
                             grid.citation.title, reason);
}

}  // namespace

std::optional<kel_geometry::ErrorReport> skipped_choice_error(const ResqmlPackage& package,
                                                              const Uuid& uuid) {
  for (const SkippedObject& skipped : package.skipped) {
    const auto uuids = possible_uuids(skipped);
    if (std::find(uuids.begin(), uuids.end(), uuid) == uuids.end()) continue;
    if (!skipped.error) return kel_geometry::ErrorReport::message("Unsupported geometry type");
    return cannot_be_read(skipped, nullptr);
  }
  return std::nullopt;
}

std::expected<void, kel_geometry::ErrorReport> check_needed_objects(
    const IjkGridRepresentation& grid, std::span<const Relationship> relationships,
    const ResqmlPackage& package) {
  const std::unordered_set<Uuid> related = related_uuids(relationships);
  std::unordered_set<Uuid> also_needed;
  if (grid.geometry) also_needed.insert(grid.geometry->local_crs.uuid);
  for (const Uuid& uuid : related) {
    const auto found = package.objects.find(uuid);
    if (found == package.objects.end()) continue;
    if (const auto* categorical = std::get_if<CategoricalProperty>(&found->second.object)) {
      also_needed.insert(categorical->lookup.uuid);
    }
  }
  for (const SkippedObject& skipped : package.skipped) {
    if (!skipped.error) continue;
    for (const Uuid& uuid : possible_uuids(skipped)) {
      const bool needed = also_needed.contains(uuid) ||
                          (related.contains(uuid) && is_used_when_related(skipped.object_type));
      if (needed) return std::unexpected(cannot_be_read(skipped, &grid));
    }
  }
  return {};
}

void warn_of_properties_left_out(const IjkGridRepresentation& grid,
                                 std::span<const Relationship> relationships,
                                 const ResqmlPackage& package) {
  const std::unordered_set<Uuid> related = related_uuids(relationships);
  for (const auto& [uuid, entry] : package.objects) {
    const auto property = as_property(entry.object);
    if (!property || related.contains(uuid) ||
        property->supporting_representation.uuid != grid.uuid) {
      continue;
    }
    warn_left_out(grid, fmt::format("\"{}\" ({})", property->citation.title, uuid.to_string()),
                  "the grid's relationships do not name it");
  }
  for (const SkippedObject& skipped : package.skipped) {
    if (!is_property_type(skipped.object_type)) continue;
    const auto& summary = skipped.summary;
    const bool refers = (summary.uuid && related.contains(*summary.uuid)) ||
                        summary.supporting_representation == grid.uuid;
    if (!refers) continue;
    const std::string name =
        fmt::format("\"{}\" ({})", summary.title.value_or(""), skipped.part_name);
    if (skipped.error) {
      warn_left_out(grid, name, "it cannot be read: " + skipped.error->text());
    } else {
      warn_left_out(grid, name,
                    skipped.object_type + " is not a property type this reader imports");
    }
  }
}

}  // namespace kel_parsers::resqml::detail
