// The import request most driver tests send: one file to the demo's surface class, in
// ETRS89 / UTM zone 32N, under a commit made for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "kel_api/driver/file_import.hpp"

namespace kel3_api::testing {

inline constexpr std::int64_t kSurfaceClass = 20;

// Geometry types an import may ask for; the profile type inspects line features.
inline constexpr std::int32_t kSubdividedType = 5;
inline constexpr std::int32_t kProfileType = 7;

inline FileImportRequest surface_file_request(const std::filesystem::path& path, std::string name,
                                              InputFormat format, std::int32_t z_axis = 1) {
  FileImportRequest request;
  request.srs = srs_choice::Id{25832};
  request.feature_class_id = kSurfaceClass;
  request.commit_id = -1;
  request.folder = path.parent_path().string();
  request.file_name = path.filename().string();
  request.name = std::move(name);
  request.z_axis = z_axis;
  request.input_format = format;
  return request;
}

}  // namespace kel3_api::testing
