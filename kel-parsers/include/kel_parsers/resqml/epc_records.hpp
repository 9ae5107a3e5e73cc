// The packaging parts of an EPC file: the content-type list and the relationship parts.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "kel_parsers/resqml/common_records.hpp"
#include "kel_parsers/resqml/content_type.hpp"
#include "kel_parsers/resqml/relationship_id.hpp"
#include "kel_parsers/resqml/xml_member.hpp"

namespace kel_parsers::resqml {

struct ContentTypeDefault {
  std::string extension;
  std::string content_type;  // as written, not parsed

  static constexpr auto xml_members() {
    return std::tuple{xml_member("@Extension", &ContentTypeDefault::extension),
                      xml_member("@ContentType", &ContentTypeDefault::content_type)};
  }
  bool operator==(const ContentTypeDefault&) const = default;
};

struct Override {
  std::string part_name;  // as written, with its leading "/"
  ContentType content_type;

  static constexpr auto xml_members() {
    return std::tuple{xml_member("@PartName", &Override::part_name),
                      xml_member("@ContentType", &Override::content_type)};
  }
  bool operator==(const Override&) const = default;
};

// The packaging conventions let Default and Override entries stand in any number and
// order, so both lists keep whatever the part holds, each in document order.
struct ContentTypes {
  std::vector<ContentTypeDefault> defaults;
  std::vector<Override> overrides;

  static constexpr auto xml_members() {
    return std::tuple{xml_member("Default", &ContentTypes::defaults, kAnyNumberAnywhere),
                      xml_member("Override", &ContentTypes::overrides, kAnyNumberAnywhere)};
  }
  bool operator==(const ContentTypes&) const = default;
};

struct Relationship {
  RelationshipId id;
  std::string target;
  std::string type;

  static constexpr auto xml_members() {
    return std::tuple{xml_member("@Id", &Relationship::id),
                      xml_member("@Target", &Relationship::target),
                      xml_member("@Type", &Relationship::type)};
  }
  bool operator==(const Relationship&) const = default;
};

// A part with no relationships is valid under the packaging conventions.
struct Relationships {
  std::vector<Relationship> relationships;

  static constexpr auto xml_members() {
    return std::tuple{
        xml_member("Relationship", &Relationships::relationships, kAnyNumberAnywhere)};
  }
  bool operator==(const Relationships&) const = default;
};

// The object that stands for the package's HDF5 file.
struct EpcExternalPartReference {
  Citation citation;
  Uuid uuid;

  static constexpr auto xml_members() {
    return std::tuple{xml_member("Citation", &EpcExternalPartReference::citation),
                      xml_member("@uuid", &EpcExternalPartReference::uuid)};
  }
  bool operator==(const EpcExternalPartReference&) const = default;
};

}  // namespace kel_parsers::resqml
