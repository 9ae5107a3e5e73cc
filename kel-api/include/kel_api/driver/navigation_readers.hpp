// The readers that can deliver a navigation line, chosen by the navigation file's extension.
#pragma once

#include <expected>
#include <filesystem>
#include <kel_geometry/error.hpp>
#include <kel_geometry/subdivided_geometry.hpp>
#include <string>
#include <string_view>

namespace kel3_api {

// A reader's in-memory import, run without options.
using NavigationReader =
    std::expected<kel_geometry::SubdividedGeometry, kel_geometry::ErrorReport> (*)(
        std::filesystem::path folder, std::string file_name);

// The reader of an extension (compared exactly, without the dot), or nullptr when none reads it.
[[nodiscard]] NavigationReader navigation_reader_for(std::string_view extension);

}  // namespace kel3_api
