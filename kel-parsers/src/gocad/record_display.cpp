// The display form of GOCAD records, used in messages such as "Voxet did not expect ...".
#include <fmt/format.h>

#include <cmath>

#include "kel_parsers/gocad/records.hpp"
#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::gocad {
namespace {

using namespace records;

// Shortest text that reads back to the value, ".0" on whole numbers.
std::string float_display(double value) {
  // Handled before formatting, since the ".0" rule below would otherwise turn "inf" into "inf.0".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string text = fmt::format("{}", value);
  // 5 becomes "5.0", while 0.5 and 1e+30 already show that they are floats.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

// Invalid bytes are replaced first; the debug format then adds quotes and escapes line ends and
// quotes inside the text.
std::string quoted_text(std::string_view bytes) {
  return fmt::format("{:?}", utf8_lossy(bytes));
}

// Text is shown as decimal bytes, so content that is not UTF-8 loses nothing: "ab" gives Text([97,
// 98]).
std::string value_display(const GocadValue& value) {
  if (value.is_float()) return "Float(" + float_display(std::get<double>(value.value)) + ")";
  return "Text(" + byte_list(std::get<std::string_view>(value.value)) + ")";
}

// Puts the separator before every item but the first, so an empty range gives "[]".
template <typename Range, typename Show>
std::string list(const Range& range, Show show) {
  std::string out = "[";
  bool first = true;
  for (const auto& item : range) {
    if (!first) out += ", ";
    first = false;
    out += show(item);
  }
  return out + "]";
}

std::string values_display(const std::vector<GocadValue>& values) {
  return list(values, value_display);
}

// Adds no brackets, leaving them to the caller: a triangle reads "Triangle(1, 2, 3)". N is deduced
// from the array, so one template serves 2, 3 and 4 ids.
template <std::size_t N>
std::string ids(const std::int64_t (&values)[N]) {
  return fmt::format("{}", fmt::join(values, ", "));
}

// The visitor behind display_text. It has no catch-all, so a new record type needs an operator
// here before std::visit compiles.
struct Display {
  std::string operator()(const Vertex& r) const {
    return fmt::format("Vertex({}, ({}, {}, {}), {})", r.id, float_display(r.x), float_display(r.y),
                       float_display(r.z), values_display(r.values));
  }
  std::string operator()(const Tetrahedron& r) const { return "Tetrahedron(" + ids(r.ids) + ")"; }
  std::string operator()(const Triangle& r) const { return "Triangle(" + ids(r.ids) + ")"; }
  std::string operator()(const LineSegment& r) const { return "LineSegment(" + ids(r.ids) + ")"; }
  std::string operator()(const Atom& r) const {
    return fmt::format("Atom({}, {}, {})", r.id, r.vertex_id, values_display(r.values));
  }
  std::string operator()(const PropertyRecord& r) const {
    return fmt::format("PropertyRecord({}, {})", r.id, values_display(r.values));
  }
  // Name and values are shown as quoted text here, unlike the byte lists of Comment and Unknown.
  std::string operator()(const PropertyEntry& r) const {
    return fmt::format("PropertyEntry({}, {})", quoted_text(r.name), list(r.values, quoted_text));
  }
  std::string operator()(const PropertyMap& r) const {
    std::string entries;
    for (const auto& [key, value] : r.entries) {
      if (!entries.empty()) entries += ", ";
      entries += quoted_text(key) + ": " + quoted_text(value);
    }
    // Doubled braces print as single ones around the entries, as in PropertyMap("HDR", {"a":
    // "1"}); an empty map shows "{}".
    return fmt::format("PropertyMap({}, {{{}}})", quoted_text(r.name), entries);
  }
  std::string operator()(const GeometryPart& r) const {
    return fmt::format("GeometryPart({})", name_of(r.kind));
  }
  std::string operator()(const Comment& r) const { return "Comment(" + byte_list(r.text) + ")"; }
  std::string operator()(const Unknown& r) const { return "Unknown(" + byte_list(r.line) + ")"; }
  std::string operator()(const End&) const { return "END"; }
  // Both split face types go through face, so their texts do not tell a sided face from a plain
  // one.
  std::string operator()(const SplitFace& r) const { return face(r); }
  std::string operator()(const SidedSplitFace& r) const { return face(r); }
  std::string operator()(const SplitNodeData& r) const {
    return fmt::format("Split Node Data(Point({}, {}, {}), Point({}, {}, {}), {}, [{}])", r.i, r.j,
                       r.k, float_display(r.x), float_display(r.y), float_display(r.z), r.node,
                       fmt::join(r.flags, ", "));
  }
  std::string operator()(const IgnoredSplitNodes&) const { return "Ignored Split Nodes"; }
  std::string operator()(const IgnoredSplitFaces&) const { return "Ignored Split Faces"; }

  static std::string face(const SplitFaceFields& r) {
    return fmt::format("Split Face({}, {}, {})", quoted_text(r.name), r.count,
                       quoted_text(r.faces));
  }
};

}  // namespace

std::string display_text(const GocadRecord& record) {
  return std::visit(Display{}, record);
}

std::string byte_list(std::string_view bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ", ";
    // The cast keeps bytes above 127 positive where char is signed: 0xE9 prints as 233, not -23.
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return out + "]";
}

}  // namespace kel_parsers::gocad
