// Line shapefiles with text fields, written through GDAL, for the driver's import tests.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kel3_api::testing {

struct LineFeature {
  std::vector<std::pair<double, double>> points;
  std::vector<std::pair<std::string, std::string>> fields;
};

// Writes one layer named after the file; the first feature's fields declare the layer's fields.
// Fails the calling test on any GDAL error.
void write_lines(const std::filesystem::path& path, const std::vector<LineFeature>& features);

// A line of `points` points in UTM metres, half a metre apart eastward with a northward zigzag.
std::vector<std::pair<double, double>> zigzag_line(std::size_t points);

}  // namespace kel3_api::testing
