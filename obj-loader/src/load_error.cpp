// Display texts and debug names of ObjLoadError, in case order.
#include "obj/load_error.hpp"

#include <array>
#include <ostream>

namespace obj {
namespace {

// Both views point at string literals, so they can be handed out without copying and stay valid
// for the whole run.
struct ErrorText {
  std::string_view debug;
  std::string_view display;
};

// An entry is found by the numeric value of its error, so a new case needs its row at the same
// position and a larger array size. Too many rows fail to compile, but a missing one leaves empty
// texts at the end.
constexpr std::array<ErrorText, 17> kErrorTexts{{
    {"OpenFileFailed", "open file failed"},
    {"ReadError", "read error"},
    {"UnrecognizedCharacter", "unrecognized character"},
    {"PositionParseError", "position parse error"},
    {"NormalParseError", "normal parse error"},
    {"TexcoordParseError", "texcoord parse error"},
    {"FaceParseError", "face parse error"},
    {"MaterialParseError", "material parse error"},
    {"InvalidObjectName", "invalid object name"},
    {"InvalidPolygon", "invalid polygon"},
    {"FaceVertexOutOfBounds", "face vertex index out of bounds"},
    {"FaceTexCoordOutOfBounds", "face texcoord index out of bounds"},
    {"FaceNormalOutOfBounds", "face normal index out of bounds"},
    {"FaceColorOutOfBounds", "face vertex color index out of bounds"},
    {"InvalidLoadOptionConfig", "mutually exclusive load options"},
    {"GenericFailure", "generic failure"},
    {"LineTooLong", "line too long"},
}};

const ErrorText& texts_of(ObjLoadError error) noexcept {
  const auto index = static_cast<std::size_t>(error);
  // A value cast from outside the enumeration must not read past the table.
  const auto generic = static_cast<std::size_t>(ObjLoadError::GenericFailure);
  // With 17 entries, 16 is the last index used as it stands; 17 and above show the GenericFailure
  // texts.
  return kErrorTexts[index < kErrorTexts.size() ? index : generic];
}

}  // namespace

std::string_view display_text(ObjLoadError error) noexcept {
  return texts_of(error).display;
}

std::string_view debug_name(ObjLoadError error) noexcept {
  return texts_of(error).debug;
}

// Streams print the case name, such as "ReadError", not the display wording "read error".
std::ostream& operator<<(std::ostream& out, ObjLoadError error) {
  return out << debug_name(error);
}

}  // namespace obj
