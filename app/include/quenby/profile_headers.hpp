// The feature headers of one profile file, as the file import driver's header inspection
// lists them.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/file_header.hpp"

namespace quenby {

using ProfileHeaders =
    std::expected<std::vector<kel_parsers::FileHeader>, kel_geometry::ErrorReport>;

// How the folder scan reads a matched file: the folder and the file's name inside it.
using ProfileHeaderReader = ProfileHeaders (*)(std::filesystem::path folder,
                                               const std::string& file_name);

// Inspects the file as a shapefile for a feature class of geometry type Profile: one header per
// line feature of its first layer, with the feature's fields as attributes, in reading order.
[[nodiscard]] ProfileHeaders read_profile_file_headers(std::filesystem::path folder,
                                                       const std::string& file_name);

}  // namespace quenby
