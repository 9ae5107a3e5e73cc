// The single error type of the OBJ loader and its MTL reader.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace obj {

// The case order is part of the contract: callers may store or compare the numbers.
enum class ObjLoadError : std::uint8_t {
  OpenFileFailed,
  ReadError,
  UnrecognizedCharacter,
  PositionParseError,
  NormalParseError,
  TexcoordParseError,
  FaceParseError,
  MaterialParseError,
  InvalidObjectName,
  InvalidPolygon,
  FaceVertexOutOfBounds,
  FaceTexCoordOutOfBounds,
  FaceNormalOutOfBounds,
  FaceColorOutOfBounds,
  InvalidLoadOptionConfig,
  GenericFailure,
  // A line longer than any real statement: refused before it is held whole.
  LineTooLong,
};

// What the user sees, without line numbers or other detail.
[[nodiscard]] std::string_view display_text(ObjLoadError error) noexcept;

// The case name, e.g. "FaceVertexOutOfBounds"; the import puts it into its own message.
[[nodiscard]] std::string_view debug_name(ObjLoadError error) noexcept;

// Writes the debug name, so test failures and logs name the case.
std::ostream& operator<<(std::ostream& out, ObjLoadError error);

}  // namespace obj
