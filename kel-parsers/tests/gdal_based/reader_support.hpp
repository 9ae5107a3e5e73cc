// Running a GDAL-based reader into the in-memory collection, for the reader tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"

namespace kel_parsers::gdal_based::testing {

// What an import left: its result and the collection it opened, kept also when it failed.
struct ImportRun {
  std::expected<void, kel_geometry::ErrorReport> result;
  std::optional<kel_geometry::SubdividedGeometry> collection;

  std::string error() const { return result ? std::string() : result.error().text(); }
  template <typename Kind>
  const Kind& part(std::size_t index) const {
    return std::get<Kind>(collection->parts.at(index).kind);
  }
};

template <typename Body>
ImportRun run_import(Body body, const std::filesystem::path& folder, const std::string& file_name,
                     std::optional<ReaderImportOptions> options) {
  ImportRun run{{}, std::nullopt};
  run.result =
      body(folder, file_name, options,
           [&](const kel_geometry::GeometryDescription& description,
               std::vector<kel_geometry::GeometryProperty> properties)
               -> std::expected<kel_geometry::GeometryCollection*, kel_geometry::ErrorReport> {
             run.collection.emplace(description, std::move(properties));
             return &*run.collection;
           });
  return run;
}

inline ReaderImportOptions options_named(std::string feature_name) {
  ReaderImportOptions options;
  options.feature_name = std::move(feature_name);
  return options;
}

inline ReaderImportOptions options_of_kind(GeometryKind kind) {
  ReaderImportOptions options;
  options.geometry_kind = kind;
  return options;
}

// The refusal of a file that a GDAL driver the readers do not use would have read.
inline std::string unused_driver_refusal(const std::filesystem::path& path,
                                         const std::string& driver) {
  return "GDAL method 'GDALOpenEx' returned a NULL pointer. Error msg: '`" + path.string() +
         "' would be read by GDAL's driver " + driver +
         ", which is not used here: only self-contained vector formats are read'";
}

inline bool has_event(const kel_helper::tracing::ScopedCapture& capture, const std::string& text) {
  for (const auto& event : capture.events()) {
    if (event.message == text) return true;
  }
  return false;
}

}  // namespace kel_parsers::gdal_based::testing
