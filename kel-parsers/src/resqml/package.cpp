// The package walk: content types first, then every listed part with its relationships.
#include "kel_parsers/resqml/package.hpp"

#include <fmt/format.h>

#include <array>
#include <functional>
#include <unordered_map>
#include <utility>

#include "kel_helper/tracing.hpp"
#include "kel_parsers/lib/utf8.hpp"
#include "kel_parsers/resqml/deserialize.hpp"
#include "kel_parsers/resqml/epc_archive.hpp"
#include "kel_parsers/resqml/read_errors.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::resqml {
namespace {

constexpr std::string_view kContentTypesEntry = "[Content_Types].xml";

using ObjectRead = std::expected<ResqmlObject, XmlReadError> (*)(std::string_view);

// The deserializer is a template argument, so each instance is a plain function whose address fits
// `ObjectRead`. The record's own type selects the alternative of `ResqmlObject`.
template <auto deserialize>
std::expected<ResqmlObject, XmlReadError> read_as(std::string_view part) {
  auto record = deserialize(part);
  if (!record) return std::unexpected(std::move(record.error()));
  return ResqmlObject(std::move(*record));
}

// The interpretation kinds share one deserializer and so one record type. Wrapping the record in
// `Variant` keeps which kind it was, which the record's type alone could not tell.
template <auto deserialize, typename Variant>
std::expected<ResqmlObject, XmlReadError> read_wrapped(std::string_view part) {
  auto record = deserialize(part);
  if (!record) return std::unexpected(std::move(record.error()));
  return ResqmlObject(Variant{std::move(*record)});
}

// The grid is held through a pointer, so its address stays the same when the `ResqmlObject` around
// it is moved. `object_uuid` and `as_ijk_grid` look through that pointer.
std::expected<ResqmlObject, XmlReadError> read_grid(std::string_view part) {
  auto record = deserialize_ijk_grid_representation(part);
  if (!record) return std::unexpected(std::move(record.error()));
  return ResqmlObject(std::make_unique<IjkGridRepresentation>(std::move(*record)));
}

struct DispatchRow {
  std::string_view object_type;
  ObjectRead read;
};

// The object types this reader knows, each with the record its part is read as.
constexpr std::array<DispatchRow, 17> kDispatch{{
    {"obj_IjkGridRepresentation", &read_grid},
    {"obj_EpcExternalPartReference", &read_as<deserialize_epc_external_part_reference>},
    {"obj_HorizonInterpretation", &read_wrapped<deserialize_interpretation, HorizonInterpretation>},
    {"obj_GeneticBoundaryFeature", &read_as<deserialize_genetic_boundary_feature>},
    {"obj_SubRepresentation", &read_as<deserialize_sub_representation>},
    {"obj_EarthModelInterpretation",
     &read_wrapped<deserialize_interpretation, EarthModelInterpretation>},
    {"obj_OrganizationFeature", &read_as<deserialize_organization_feature>},
    {"obj_LocalTime3dCrs", &read_as<deserialize_local_time_3d_crs>},
    {"obj_ContinuousProperty", &read_as<deserialize_continuous_property>},
    {"obj_LocalDepth3dCrs", &read_as<deserialize_local_depth_3d_crs>},
    {"obj_TectonicBoundaryFeature", &read_as<deserialize_tectonic_boundary_feature>},
    {"obj_FaultInterpretation", &read_wrapped<deserialize_interpretation, FaultInterpretation>},
    {"obj_CategoricalProperty", &read_as<deserialize_categorical_property>},
    {"obj_PropertyKind", &read_as<deserialize_property_kind>},
    {"obj_StringTableLookup", &read_as<deserialize_string_table_lookup>},
    {"obj_GridConnectionSetRepresentation",
     &read_as<deserialize_grid_connection_set_representation>},
    {"obj_DiscreteProperty", &read_as<deserialize_discrete_property>},
}};

// Null means that the type is unknown. A found row belongs to the constant table and stays valid
// for the whole run.
const DispatchRow* dispatch_row(std::string_view object_type) {
  for (const auto& row : kDispatch) {
    if (row.object_type == object_type) return &row;
  }
  return nullptr;
}

// Objects keep their UUID in one of three places: behind the grid's pointer, in a wrapped record,
// or in the record itself. The reference points into `object` and ends with it.
const Uuid& object_uuid(const ResqmlObject& object) {
  return std::visit(
      [](const auto& held) -> const Uuid& {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, std::unique_ptr<IjkGridRepresentation>>) {
          return held->uuid;
        } else if constexpr (requires { held.record.uuid; }) {
          return held.record.uuid;
        } else {
          return held.uuid;
        }
      },
      object);
}

// "/a/b.xml" names the entry "a/b.xml"; a name with no first character to drop, or whose cut
// falls inside a character, names none.
std::expected<std::string, kel_geometry::ErrorReport> entry_name(const std::string& part_name) {
  // The second test looks at the byte that would come first after the cut. A name starting with a
  // two-byte character has a continuation byte there, and cutting one byte would leave half a
  // character. The name "/" passes and gives an empty entry name.
  if (part_name.empty() || (part_name.size() > 1 && is_utf8_continuation(part_name[1]))) {
    return std::unexpected(
        kel_geometry::ErrorReport::wrap(ZipError{fmt::format("Invalid part name: {}", part_name)}));
  }
  return part_name.substr(1);
}

// The packaging conventions keep the relationships of "a/b.xml" in "a/_rels/b.xml.rels"; some
// writers put them in "_rels/a/b.xml.rels". Both are the same entry for a part at the top.
std::optional<std::string> relationships_entry(const EpcArchive& archive,
                                               const std::string& entry) {
  // `base` is where the last segment starts: 2 for "a/b.xml", and 0 for "b.xml", where no slash is
  // found.
  const auto slash = entry.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  // The order decides when an archive holds both entries: the one beside the part wins and the
  // other is not read.
  for (std::string name : {entry.substr(0, base) + "_rels/" + entry.substr(base) + ".rels",
                           "_rels/" + entry + ".rels"}) {
    if (archive.contains(name)) return name;
  }
  return std::nullopt;
}

// Text for the log only. Doubled braces print as single ones, and absent fields print as None.
std::string debug_form(const Override& entry) {
  const auto& type = entry.content_type;
  return fmt::format(
      "Override {{ part_name: \"{}\", content_type: ContentType {{ mime: \"{}\", object_type: "
      "{}, resqml_major_version: {}, resqml_minor_version: {} }} }}",
      entry.part_name, type.mime, type.object_type ? "\"" + *type.object_type + "\"" : "None",
      type.resqml_major_version ? std::to_string(*type.resqml_major_version) : "None",
      type.resqml_minor_version ? std::to_string(*type.resqml_minor_version) : "None");
}

}  // namespace

// Only the ending counts: "obj_DiscreteProperty" is a property type, while "obj_PropertyKind" is
// not.
bool is_property_type(std::string_view object_type) {
  return object_type.ends_with("Property") || object_type.ends_with("PropertySeries");
}

const IjkGridRepresentation* as_ijk_grid(const ResqmlObject& object) {
  const auto* grid = std::get_if<std::unique_ptr<IjkGridRepresentation>>(&object);
  return grid == nullptr ? nullptr : grid->get();
}

// An error ends the reading of the whole package, and comes from a bad part name or from the
// archive. No value means the part is not a RESQML object. XML that cannot be read costs only its
// own object, which comes back as a `SkippedObject` with the reason.
std::expected<std::optional<PartObject>, kel_geometry::ErrorReport> resqml_object_from_part(
    EpcArchive& archive, const Override& entry) {
  auto name = entry_name(entry.part_name);
  if (!name) return std::unexpected(std::move(name.error()));
  // Every listed part must exist, but only object parts are read.
  if (auto exists = archive.check_entry(*name); !exists) {
    return std::unexpected(std::move(exists.error()));
  }
  if (entry.content_type.mime != kResqmlMime || !entry.content_type.object_type) {
    return std::nullopt;
  }
  const std::string& object_type = *entry.content_type.object_type;
  const DispatchRow* row = dispatch_row(object_type);
  // An unknown type is logged here, whether or not it is a property. Only an unknown property goes
  // on to be read from the archive, for the summary that `skipped` makes of it.
  if (row == nullptr) {
    kel_helper::tracing::event(kel_helper::tracing::Level::warn, kTraceTarget,
                               "Unknown RESQML TYPE obj={} tpe={}", debug_form(entry), object_type);
    // Only a property may matter to a grid's import, which names those it leaves behind.
    if (!is_property_type(object_type)) {
      return PartObject(SkippedObject{entry.part_name, object_type, {}, std::nullopt});
    }
  }
  auto part = archive.read_entry(*name);
  if (!part) return std::unexpected(std::move(part.error()));
  // Captures `part` by reference, so the part's text has to stay as read until the last call.
  // Without an error nothing is logged, because the unknown type already was.
  const auto skipped = [&](std::optional<kel_geometry::ErrorReport> error) {
    if (error) {
      kel_helper::tracing::event(kel_helper::tracing::Level::warn, kTraceTarget,
                                 "Skipped object {} ({}): {}", entry.part_name, object_type,
                                 error->text());
    }
    return PartObject(
        SkippedObject{entry.part_name, object_type, summarize_object(*part), std::move(error)});
  };
  if (row == nullptr) return skipped(std::nullopt);
  auto object = row->read(*part);
  if (!object) return skipped(kel_geometry::ErrorReport::wrap(std::move(object.error())));

  std::vector<Relationship> relationships;
  // A part without a relationships entry is normal and gets an empty list.
  if (const auto rels_name = relationships_entry(archive, *name)) {
    auto rels_part = archive.read_entry(*rels_name);
    if (!rels_part) return std::unexpected(std::move(rels_part.error()));
    auto read = deserialize_relationships(*rels_part);
    // The object is given up although its own XML was read: kept, it would look like an object
    // without relationships.
    if (!read) return skipped(kel_geometry::ErrorReport::wrap(std::move(read.error())));
    relationships = std::move(read->relationships);
  }
  // Copied before the object is moved. Braces evaluate from left to right, so asking for the UUID
  // inside them would look into a moved-from object, and for a grid through a null pointer.
  const Uuid uuid = object_uuid(*object);
  return PartObject(ResqmlEntry{std::move(*object), uuid, std::move(relationships)});
}

std::expected<ResqmlPackage, kel_geometry::ErrorReport> read_package(std::filesystem::path folder,
                                                                     std::string_view file_name,
                                                                     PackageLimits limits) {
  kel_helper::tracing::Span span("from_epc");
  auto archive = EpcArchive::open(folder, file_name, limits);
  if (!archive) return std::unexpected(std::move(archive.error()));
  auto listing = archive->read_entry(std::string(kContentTypesEntry));
  if (!listing) return std::unexpected(std::move(listing.error()));
  auto content_types = deserialize_content_types(*listing);
  if (!content_types) {
    return std::unexpected(kel_geometry::ErrorReport::wrap(std::move(content_types.error())));
  }
  // The listing's text is not used again; `clear` alone would keep its memory for as long as the
  // parts are being read.
  listing->clear();
  listing->shrink_to_fit();

  ResqmlPackage package;
  // A part listed again is the same part: it is read once, however often the listing names it.
  std::unordered_map<std::string_view, std::size_t> listed;
  // The keys of `listed` are views of the part names in `content_types`, so the overrides must
  // neither change nor go away while the loop runs.
  for (const Override& entry : content_types->overrides) {
    // The count lets the warning appear once per part: a part listed five times is read at the
    // first, logged at the second and passed over silently after that.
    if (++listed[entry.part_name] > 1) {
      if (listed[entry.part_name] == 2) {
        kel_helper::tracing::event(kel_helper::tracing::Level::warn, kTraceTarget,
                                   "Part {} is listed more than once; read once", entry.part_name);
      }
      continue;
    }
    auto object = resqml_object_from_part(*archive, entry);
    if (!object) return std::unexpected(std::move(object.error()));
    // The part exists but is not an object, so it is neither stored nor listed as skipped.
    if (!*object) continue;
    if (auto* skipped = std::get_if<SkippedObject>(&**object)) {
      package.skipped.push_back(std::move(*skipped));
      continue;
    }
    auto& read = std::get<ResqmlEntry>(**object);
    // The key is a copy, so it does not depend on the entry being moved into the map. When two
    // parts carry the same UUID, the one listed later replaces the earlier.
    const Uuid uuid = read.uuid;
    package.objects.insert_or_assign(uuid, std::move(read));
  }
  return package;
}

// Gives the objects alone. The list of skipped ones is dropped here, so a caller that has to
// report them needs `read_package`.
std::expected<ResqmlObjectMap, kel_geometry::ErrorReport> from_epc(std::filesystem::path folder,
                                                                   std::string_view file_name,
                                                                   PackageLimits limits) {
  auto package = read_package(std::move(folder), file_name, limits);
  if (!package) return std::unexpected(std::move(package.error()));
  return std::move(package->objects);
}

}  // namespace kel_parsers::resqml
