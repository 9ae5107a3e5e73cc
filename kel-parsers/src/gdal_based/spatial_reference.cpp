// PROJ.4 text and EPSG code of a spatial reference.
#include "kel_parsers/gdal_based/spatial_reference.hpp"

#include <cpl_conv.h>
#include <cpl_vsi.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "kel_parsers/gdal_based/gdal_error.hpp"
#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::gdal_based {

namespace {
// Describes a spatial reference as PROJ.4 text with an EPSG code, and makes identified clones for
// such a description. Identification writes the authority into the object it is given, which is
// why it runs on a clone. The exported text comes from GDAL's allocator and has to go back through
// VSIFree.
struct VsiFree {
  void operator()(char* text) const noexcept { VSIFree(text); }
};

// The whole text must be a number: "4326" gives 4326, while "4326x", an empty text or a number
// beyond 32 bits gives none.
std::optional<std::int32_t> parse_code(const char* text) {
  if (text == nullptr) return std::nullopt;
  const char* end = text + std::strlen(text);
  std::int32_t code = 0;
  const auto [rest, error] = std::from_chars(text, end, code);
  if (error != std::errc() || rest != end || rest == text) return std::nullopt;
  return code;
}
}  // namespace

std::expected<SrsDescription, kel_geometry::ErrorReport> describe_spatial_ref(
    OGRSpatialReferenceH srs) {
  char* exported = nullptr;
  const OGRErr result = OSRExportToProj4(srs, &exported);
  // Taken over before the result is checked, so the error return frees the text too.
  std::unique_ptr<char, VsiFree> text(exported);
  if (result != OGRERR_NONE) return std::unexpected(ogr_error(result, "OSRExportToProj4"));

  SrsDescription description{utf8_lossy(text ? text.get() : ""), 0};
  const std::optional<std::int32_t> code = parse_code(OSRGetAuthorityCode(srs, nullptr));
  const char* authority = OSRGetAuthorityName(srs, nullptr);
  // A code counts only under the authority EPSG; otherwise epsg stays 0.
  if (code && authority != nullptr && std::strcmp(authority, "EPSG") == 0) {
    description.epsg = *code;
  }
  return description;
}

SpatialRef identified_copy(OGRSpatialReferenceH srs) {
  if (srs == nullptr) return nullptr;
  SpatialRef copy(OSRClone(srs));
  // A failed identification drops the clone, so callers see the same null as for no reference.
  if (!copy || OSRAutoIdentifyEPSG(copy.get()) != OGRERR_NONE) return nullptr;
  return copy;
}

SpatialRef identified_dataset_srs(const Dataset& dataset) {
  return identified_copy(GDALGetSpatialRef(dataset.get()));
}

}  // namespace kel_parsers::gdal_based
