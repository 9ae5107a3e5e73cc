// GDAL failures and their texts.
#include "kel_parsers/gdal_based/gdal_error.hpp"

#include <cpl_error.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kel_helper/overloaded.hpp"
#include "kel_parsers/confinement/confined_file_system.hpp"
#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::gdal_based {

namespace {
using kel_helper::Overloaded;

// The common opening of the texts for the two failures that is_damaged_file recognises.
std::string damaged_text(std::string_view file, std::string_view detail) {
  return fmt::format("{} is damaged or incomplete: {}", file, detail);
}

// GDAL's last message, which it is then cleared of.
std::string taken_message() {
  // The text has to be copied before the reset, because CPLGetLastErrorMsg points into GDAL's own
  // storage, which CPLErrorReset clears.
  std::string message = confinement::with_real_paths(utf8_lossy(CPLGetLastErrorMsg()));
  CPLErrorReset();
  return message;
}
}  // namespace

// The sentence for people; debug_text gives the same failure with its field names. Neither has a
// catch-all, so a new kind of failure needs a text in both.
std::string display_text(const GdalError& error) {
  return std::visit(
      Overloaded{
          [](const gdal_errors::NullPointer& e) {
            return fmt::format("GDAL method '{}' returned a NULL pointer. Error msg: '{}'",
                               e.method, e.message);
          },
          [](const gdal_errors::OgrError& e) {
            return fmt::format("OGR method '{}' returned error: '{}'", e.method, e.code);
          },
          [](const gdal_errors::UnreadableFeature& e) {
            return damaged_text(e.file,
                                fmt::format("{} cannot be read ({})",
                                            e.feature ? fmt::format("feature {}", *e.feature)
                                                      : std::string("a feature"),
                                            e.message));
          },
          [](const gdal_errors::IncompleteFile& e) { return damaged_text(e.file, e.detail); },
          [](const gdal_errors::SeveralLayers& e) {
            // The count comes from the same list that is printed, so the two agree: layers a and b
            // give "2 layers with features (a, b)".
            return fmt::format(
                "{} holds {} layers with features ({}): the {} format reads one; choose the "
                "GeoPackage format to import every layer",
                e.file, e.layers.size(), fmt::join(e.layers, ", "), e.format);
          }},
      error.error);
}

// Follows the causes from the outermost report inwards, so a damaged file is still recognised
// after callers have wrapped the error. A file that GDAL refuses to open does not count, since
// open_refusal reports it as a NullPointer.
bool is_damaged_file(const kel_geometry::ErrorReport& report) {
  for (const kel_geometry::ErrorReport* at = &report; at != nullptr; at = at->cause()) {
    if (const auto* error = at->error_as<GdalError>();
        error != nullptr && (std::holds_alternative<gdal_errors::UnreadableFeature>(error->error) ||
                             std::holds_alternative<gdal_errors::IncompleteFile>(error->error))) {
      return true;
    }
  }
  return false;
}

// Doubled braces are how fmt writes a single one. Values are put between quotes as they are,
// without escaping quotes inside them.
std::string debug_text(const GdalError& error) {
  return std::visit(
      Overloaded{[](const gdal_errors::NullPointer& e) {
                   return fmt::format("NullPointer {{ method: \"{}\", msg: \"{}\" }}", e.method,
                                      e.message);
                 },
                 [](const gdal_errors::OgrError& e) {
                   return fmt::format("OgrError {{ err: {}, method: \"{}\" }}", e.code, e.method);
                 },
                 [](const gdal_errors::UnreadableFeature& e) {
                   return fmt::format(
                       "UnreadableFeature {{ file: \"{}\", feature: {}, msg: "
                       "\"{}\" }}",
                       e.file, e.feature ? std::to_string(*e.feature) : "None", e.message);
                 },
                 [](const gdal_errors::IncompleteFile& e) {
                   return fmt::format("IncompleteFile {{ file: \"{}\", detail: \"{}\" }}", e.file,
                                      e.detail);
                 },
                 [](const gdal_errors::SeveralLayers& e) {
                   // The separator closes one quote and opens the next, so layers a and b become
                   // ["a", "b"].
                   return fmt::format(
                       "SeveralLayers {{ file: \"{}\", layers: [\"{}\"], format: \"{}\" }}", e.file,
                       fmt::join(e.layers, "\", \""), e.format);
                 }},
      error.error);
}

// Call it straight after the GDAL call that failed and on the same thread: GDAL keeps one last
// error per thread, and another call in between can replace it. The message is used up, so a
// second report would find none.
kel_geometry::ErrorReport null_pointer_error(std::string method, std::source_location where) {
  return kel_geometry::ErrorReport::wrap(
      GdalError{gdal_errors::NullPointer{std::move(method), taken_message()}}, where);
}

// Takes and clears GDAL's last message. Use the overload below when the message was already taken,
// as reading it again would give an empty one.
kel_geometry::ErrorReport open_refusal(const std::filesystem::path& path,
                                       std::source_location where) {
  return open_refusal(path, taken_message(), where);
}

kel_geometry::ErrorReport open_refusal(const std::filesystem::path& path, std::string message,
                                       std::source_location where) {
  const std::string file_name = utf8_lossy(path.filename().string());
  // The path is added only if the message does not name the file: for /data/a.gpkg, "not
  // recognized" becomes "/data/a.gpkg: not recognized". A path without a file name, such as one
  // ending in a slash, leaves the message unchanged, because an empty name is found in any text.
  if (message.find(file_name) == std::string::npos) {
    message = utf8_lossy(path.string()) + ": " + message;
  }
  return kel_geometry::ErrorReport::wrap(
      GdalError{gdal_errors::NullPointer{"GDALOpenEx", std::move(message)}}, where);
}

// Reports the code alone. GDAL's last message is neither read nor cleared here.
kel_geometry::ErrorReport ogr_error(std::int32_t code, std::string method,
                                    std::source_location where) {
  return kel_geometry::ErrorReport::wrap(GdalError{gdal_errors::OgrError{code, std::move(method)}},
                                         where);
}

// The file name is copied, so the report may outlive the text the view points to.
kel_geometry::ErrorReport incomplete_file_error(std::string_view file, std::string detail,
                                                std::source_location where) {
  return kel_geometry::ErrorReport::wrap(
      GdalError{gdal_errors::IncompleteFile{std::string(file), std::move(detail)}}, where);
}

// Create the watch just before the reads it covers: clearing the last error first means that
// failure() does not report one from earlier work. Anything that resets GDAL's error later, such
// as null_pointer_error or a second watch, also clears what this one would see.
ReadFailureWatch::ReadFailureWatch() noexcept {
  CPLErrorReset();
}

std::optional<std::string> ReadFailureWatch::failure() const {
  // Warnings and debug messages rank below CE_Failure and do not count as a failed read. Nothing
  // is cleared here, so asking again gives the same answer until GDAL's error state changes.
  if (CPLGetLastErrorType() < CE_Failure) return std::nullopt;
  return confinement::with_real_paths(utf8_lossy(CPLGetLastErrorMsg()));
}

}  // namespace kel_parsers::gdal_based
