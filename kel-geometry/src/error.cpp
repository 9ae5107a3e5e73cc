// Fixed display texts of the geometry errors; these are the system's own words, typos included.
#include "kel_geometry/error.hpp"

#include <fmt/format.h>

#include "kel_helper/overloaded.hpp"

namespace kel_geometry {
namespace {

using namespace geometry_errors;
using kel_helper::quoted_for_debug;

using kel_helper::Overloaded;

}  // namespace

// Turns a GeometryError into text in two forms: display_text gives a sentence for the reader,
// debug_text gives the name of the error type with its fields. Both visit the variant inside the
// error and choose one lambda by the type it holds. A new error type therefore needs a lambda in
// each function, or the visit does not compile.
std::string display_text(const GeometryError& error) {
  // std::visit needs the same return type from every lambda, which is why each one states
  // std::string: a bare literal would otherwise return a character pointer.
  return std::visit(
      Overloaded{
          [](const PropertyTypeMissmatch&) -> std::string {
            return "Missmatch between property type and values";
          },
          [](const StreamExhausted&) -> std::string {
            return "Try to pull an already exhausted stream again";
          },
          [](const NotEnoughPointsForConcaveHull&) -> std::string {
            return "Cannot calculate the concave hull for less than 3 vertices";
          },
          [](const PropertyNotFound&) -> std::string { return "Desired property was not found"; },
          [](const NamedPropertyNotFound& e) -> std::string {
            // The name goes in as it is, without escaping; debug_text passes it through
            // quoted_for_debug instead.
            return fmt::format("Property by the name of \"{}\" not found.", e.name);
          },
          [](const BrokenConcaveHull&) -> std::string {
            return "Was not able to calculate the geometry hull of this object.";
          },
          [](const NoPartsForCollection& e) -> std::string {
            // The adjacent literals join into one format string. A feature named top with id 7
            // ends the sentence with "top (7)" in quotes.
            return fmt::format(
                "At least one tile is required to create the collection from parts for geometry "
                "\"{} ({})\".",
                e.feature_name, e.feature_id);
          },
          [](const EmptyCollection&) -> std::string { return "The collection is empty."; },
          [](const InvalidRegionFlags&) -> std::string {
            return "Voxet Region Flags data is corrupt.";
          },
          [](const InvalidGridOrientation&) -> std::string {
            return "Parallel vectors are not valid to describe a Grid.";
          },
          [](const InvalidSGrid& e) -> std::string { return "Invalid SGrid: " + e.msg; },
          [](const InvalidSGridPropertyOutputType&) -> std::string {
            // The two literals join into one sentence, so the space at the end of the first is
            // needed.
            return "It is currently not possible to create this output for point-based "
                   "properties.";
          },
          [](const InvalidElevationGrid& e) -> std::string {
            return "Voxet is not a valid elevation grid (" + e.msg + ")";
          },
          [](const InvalidHex& e) -> std::string { return "Invalid hex code: " + e.hex; },
          [](const InvalidGeologicalProfile& e) -> std::string {
            // Prints line_idx exactly as stored, with nothing added to turn an index into a line
            // count.
            return fmt::format("Invalid geological profile line {}: {}", e.line_idx, e.msg);
          },
      },
      error.error);
}

// Errors without fields give just their type name, while errors with fields add them in braces, as
// in InvalidHex { hex: ... }. Text fields go through quoted_for_debug and numbers stand bare.
std::string debug_text(const GeometryError& error) {
  return std::visit(
      Overloaded{
          [](const PropertyTypeMissmatch&) -> std::string { return "PropertyTypeMissmatch"; },
          [](const StreamExhausted&) -> std::string { return "StreamExhausted"; },
          [](const NotEnoughPointsForConcaveHull&) -> std::string {
            return "NotEnoughPointsForConcaveHull";
          },
          [](const PropertyNotFound&) -> std::string { return "PropertyNotFound"; },
          [](const NamedPropertyNotFound& e) -> std::string {
            // Plain concatenation, so single braces are right here. The fmt::format calls below
            // must double them to print one.
            return "NamedPropertyNotFound { name: " + quoted_for_debug(e.name) + " }";
          },
          [](const BrokenConcaveHull&) -> std::string { return "BrokenConcaveHull"; },
          [](const NoPartsForCollection& e) -> std::string {
            // feature_id is printed without quotes, unlike feature_name, so the two fields need
            // different treatment if either type changes.
            return fmt::format("NoPartsForCollection {{ feature_name: {}, feature_id: {} }}",
                               quoted_for_debug(e.feature_name), e.feature_id);
          },
          [](const EmptyCollection&) -> std::string { return "EmptyCollection"; },
          [](const InvalidRegionFlags&) -> std::string { return "InvalidRegionFlags"; },
          [](const InvalidGridOrientation&) -> std::string { return "InvalidGridOrientation"; },
          [](const InvalidSGrid& e) -> std::string {
            return "InvalidSGrid { msg: " + quoted_for_debug(e.msg) + " }";
          },
          [](const InvalidSGridPropertyOutputType&) -> std::string {
            return "InvalidSGridPropertyOutputType";
          },
          [](const InvalidElevationGrid& e) -> std::string {
            return "InvalidElevationGrid { msg: " + quoted_for_debug(e.msg) + " }";
          },
          [](const InvalidHex& e) -> std::string {
            return "InvalidHex { hex: " + quoted_for_debug(e.hex) + " }";
          },
          [](const InvalidGeologicalProfile& e) -> std::string {
            // Only the doubled braces print as braces; the single pairs take line_idx and the
            // quoted msg, in that order.
            return fmt::format("InvalidGeologicalProfile {{ line_idx: {}, msg: {} }}", e.line_idx,
                               quoted_for_debug(e.msg));
          },
      },
      error.error);
}

}  // namespace kel_geometry
