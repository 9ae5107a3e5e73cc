// Small XML fixtures shared by the record tests, written by hand.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "kel_parsers/resqml/xml_read_error.hpp"

namespace kel_parsers::resqml::test {

// The default identity of object(), while reference() defaults to kUuid2, so an object does not
// point at itself unless a test asks for it.
inline constexpr std::string_view kUuid1 = "11111111-2222-3333-4444-555555555555";
inline constexpr std::string_view kUuid2 = "66666666-7777-8888-9999-aaaaaaaaaaaa";

// The title goes in unescaped, so a caller must pass text that is already valid XML content.
inline std::string citation(std::string_view title = "t") {
  return "<Citation><Title>" + std::string(title) +
         "</Title><Originator>o</Originator><Creation>2021-06-09T14:24:20Z</Creation>"
         "<Format>f</Format></Citation>";
}

inline std::string reference(std::string_view tag, std::string_view uuid = kUuid2) {
  const std::string name(tag);
  return "<" + name +
         "><ContentType>application/x-resqml+xml;version=2.0;type=obj_X</ContentType>" +
         "<Title>r</Title><UUID>" + std::string(uuid) + "</UUID></" + name + ">";
}

// The dataset path follows the tag: a tag of Count gives /p/Count. `extra` lands after Values,
// still inside the element, for members that belong to a particular array type.
inline std::string hdf5_array(std::string_view tag,
                              std::string_view type = "resqml2:IntegerHdf5Array",
                              std::string_view extra = "") {
  const std::string name(tag);
  return "<" + name + " xsi:type=\"" + std::string(type) + "\"><Values><PathInHdfFile>/p/" + name +
         "</PathInHdfFile>" + reference("HdfProxy") + "</Values>" + std::string(extra) + "</" +
         name + ">";
}

inline std::string object(std::string_view root, std::string_view members,
                          std::string_view uuid = kUuid1) {
  const std::string name(root);
  return "<" + name + " uuid=\"" + std::string(uuid) + "\">" + std::string(members) + "</" + name +
         ">";
}

// Removes the first occurrence of `piece`.
inline std::string without(std::string text, std::string_view piece) {
  // A piece that does not occur leaves the text unchanged without any signal, here and in twice()
  // and replaced(), so it must match the fixture's markup exactly.
  const auto at = text.find(piece);
  if (at != std::string::npos) text.erase(at, piece.size());
  return text;
}

// Writes `piece` a second time right after its first occurrence.
inline std::string twice(std::string text, std::string_view piece) {
  // With "<a/><b/>" and the piece "<a/>", the copy goes in at offset 0 + 4, giving "<a/><a/><b/>".
  const auto at = text.find(piece);
  if (at != std::string::npos) text.insert(at + piece.size(), piece);
  return text;
}

// Only the first occurrence changes: replacing A by B in "<A>1</A>" gives "<B>1</A>", so renaming
// an element takes a piece that spans both tags.
inline std::string replaced(std::string text, std::string_view piece, std::string_view by) {
  const auto at = text.find(piece);
  if (at != std::string::npos) text.replace(at, piece.size(), by);
  return text;
}

// "ok" for a record, otherwise the error text.
template <class T>
std::string outcome(const std::expected<T, XmlReadError>& result) {
  return result ? "ok" : result.error().message;
}

}  // namespace kel_parsers::resqml::test
