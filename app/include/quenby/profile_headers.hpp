// The feature headers of one profile file, as the file import driver's header inspection
// lists them.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/file_header.hpp"
#include "kel_parsers/lib/open_folder.hpp"

namespace quenby {

using ProfileHeaders =
    std::expected<std::vector<kel_parsers::FileHeader>, kel_geometry::ErrorReport>;

// How the folder scan reads a matched file: the scan's open folder and the file's name inside it.
using ProfileHeaderReader = ProfileHeaders (*)(const kel_parsers::OpenFolder& folder,
                                               const std::string& file_name);

// Inspects the file as a shapefile for a feature class of geometry type Profile: one header per
// line feature of its first layer, with the feature's fields as attributes, in reading order.
// The file was found by the scan, not chosen: a link in the folder is followed only to a file
// inside it, and a link to a file elsewhere fails with kel_parsers::LinkOutOfFolder. Every file of
// the shapefile is read through the folder's descriptor, found in its listing.
[[nodiscard]] ProfileHeaders read_profile_file_headers(const kel_parsers::OpenFolder& folder,
                                                       const std::string& file_name);

}  // namespace quenby
