// Reading an SFS or SFSPLUS geometry file: the geometry grammar drives the factory, one
// production at a time, over text that arrives in windows.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_geometry/geometry_collection.hpp"
#include "kel_parsers/lib/byte_source.hpp"
#include "kel_parsers/sfs/geometry_factory.hpp"

namespace kel_parsers::sfs {

// The dialect of a geometry file: SFSPLUS adds triangle and tetrahedron nets.
enum class SfsParseMode : std::uint8_t { Sfs = 0, SfsPlus = 1 };

inline constexpr std::string_view kInfiniteLoop =
    "parsing error - infinite loop catch (buffer has not consumed any bytes for too long)";
inline constexpr std::string_view kNo3dCoordinate =
    "neither 3D point nor EMPTY found in Linestring/SinglePoint";
inline constexpr std::string_view kNo2dCoordinate =
    "neither 2D point nor EMPTY found in Linestring/SinglePoint";
inline constexpr std::string_view kPointWithoutParen =
    "incorrect file format! point z is missing right paren after its 3D point";
inline constexpr std::string_view kIncompleteIndex = "incomplete or missing index";
inline constexpr std::string_view kTwoDimensionalNet = "2D not implemented for this type";
inline constexpr std::string_view kUnparsableAtEnd =
    "found unparsable non-space utf8 at end of file";
inline constexpr std::string_view kNoGeometries = "No geometries were parsed in SFS parser.";
inline constexpr std::string_view kEmptyGeometry =
    "Parsed SFS file contains an empty geometry and will not be stored.";
inline constexpr std::string_view kBinaryShapefile =
    "The file is a binary shapefile, which cannot be read as SFS text";

enum class RunProgress : std::uint8_t { need_more, done };

// The geometry of one file. Outermost geometries follow one another separated by blank text;
// within a geometry, blank text stands only around the commas and one blank around a coordinate.
class GeometryRun {
 public:
  GeometryRun(kel_geometry::GeometryCollection& collection, bool sfsplus);

  // Reads what `text` allows and moves it past what was consumed. need_more: a production is
  // incomplete, so more text is wanted; done: `end_seen` and nothing but blank text was left.
  [[nodiscard]] std::expected<RunProgress, kel_geometry::ErrorReport> advance(
      std::string_view& text, bool end_seen);

  // After done: at least one part, and none that the server would receive empty.
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> check_parts() const;
  [[nodiscard]] const std::vector<OutputPart>& parts() const { return factory_.parts(); }

 private:
  enum class Step : std::uint8_t { go_on, need_more, done };
  using StepResult = std::expected<Step, kel_geometry::ErrorReport>;
  // Where the reading stands: at a production, at the ")" that may follow it, or at the comma.
  enum class Phase : std::uint8_t { item, close, separator };

  StepResult item_step(std::string_view& text, bool end_seen);
  StepResult header_step(std::string_view& text, bool end_seen, SfsGeometryState enclosing);
  StepResult coordinate_step(std::string_view& text, bool end_seen, SfsGeometryState state);
  StepResult opening_step(std::string_view& text, bool end_seen, SfsGeometryState child);
  StepResult index_step(std::string_view& text, bool end_seen, SfsGeometryState list);
  StepResult close_step(std::string_view& text, bool end_seen);
  StepResult separator_step(std::string_view& text, bool end_seen);

  SfsFactory factory_;
  bool sfsplus_;
  Phase phase_ = Phase::item;
  // An expected "(" was missing; unless a ")" or a comma follows, nothing can be read.
  bool stalled_ = false;
  std::uint64_t outermost_heads_ = 0;
};

// Reads the whole geometry file into the collection; the parts it opened, in file order. A file
// that starts like a binary shapefile fails with kBinaryShapefile.
[[nodiscard]] std::expected<std::vector<OutputPart>, kel_geometry::ErrorReport> read_geometry(
    ByteSource& file, kel_geometry::GeometryCollection& collection, SfsParseMode mode);

}  // namespace kel_parsers::sfs
