// Every error case keeps its number, debug name and display text.
#include "obj/load_error.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace obj {
namespace {

// Pins the public face of ObjLoadError: the number, debug name and display text of each listed
// case. One constexpr table holds the expected values, and the first test walks it, checking the
// cast to int, debug_name, display_text and the stream operator against the same row. The second
// test covers a value that no row has. A new error case needs its own row here, since nothing in
// the loop notices a case that is left out.
struct LoadErrorCase {
  ObjLoadError error;
  int number;
  std::string_view debug;
  std::string_view display;
};

// The numbers run from 0 to 16 without a gap, so a case inserted in the middle of the enumeration
// shifts the later ones and fails their rows.
constexpr LoadErrorCase kCases[] = {
    {ObjLoadError::OpenFileFailed, 0, "OpenFileFailed", "open file failed"},
    {ObjLoadError::ReadError, 1, "ReadError", "read error"},
    {ObjLoadError::UnrecognizedCharacter, 2, "UnrecognizedCharacter", "unrecognized character"},
    {ObjLoadError::PositionParseError, 3, "PositionParseError", "position parse error"},
    {ObjLoadError::NormalParseError, 4, "NormalParseError", "normal parse error"},
    {ObjLoadError::TexcoordParseError, 5, "TexcoordParseError", "texcoord parse error"},
    {ObjLoadError::FaceParseError, 6, "FaceParseError", "face parse error"},
    {ObjLoadError::MaterialParseError, 7, "MaterialParseError", "material parse error"},
    {ObjLoadError::InvalidObjectName, 8, "InvalidObjectName", "invalid object name"},
    {ObjLoadError::InvalidPolygon, 9, "InvalidPolygon", "invalid polygon"},
    {ObjLoadError::FaceVertexOutOfBounds, 10, "FaceVertexOutOfBounds",
     "face vertex index out of bounds"},
    {ObjLoadError::FaceTexCoordOutOfBounds, 11, "FaceTexCoordOutOfBounds",
     "face texcoord index out of bounds"},
    {ObjLoadError::FaceNormalOutOfBounds, 12, "FaceNormalOutOfBounds",
     "face normal index out of bounds"},
    {ObjLoadError::FaceColorOutOfBounds, 13, "FaceColorOutOfBounds",
     "face vertex color index out of bounds"},
    {ObjLoadError::InvalidLoadOptionConfig, 14, "InvalidLoadOptionConfig",
     "mutually exclusive load options"},
    {ObjLoadError::GenericFailure, 15, "GenericFailure", "generic failure"},
    {ObjLoadError::LineTooLong, 16, "LineTooLong", "line too long"},
};

TEST(ObjLoadError, EveryCaseHasItsNumberDebugNameAndDisplayText) {
  for (const auto& c : kCases) {
    // The expectations below do not stop the loop, so the trace tells which row a failure belongs
    // to.
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(static_cast<int>(c.error), c.number);
    EXPECT_EQ(debug_name(c.error), c.debug);
    EXPECT_EQ(display_text(c.error), c.display);
    std::ostringstream out;
    // Streaming writes the debug name, not the display text: LineTooLong prints as "LineTooLong",
    // never as "line too long".
    out << c.error;
    EXPECT_EQ(out.str(), c.debug);
  }
}

TEST(ObjLoadError, AValueOutsideTheCasesStillHasAText) {
  // The last listed number is 16, so 200 matches no row; it must get the same text as
  // GenericFailure.
  EXPECT_EQ(display_text(static_cast<ObjLoadError>(200)), "generic failure");
}

}  // namespace
}  // namespace obj
