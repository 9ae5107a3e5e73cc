// The Id attribute of a package relationship.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kel_parsers/resqml/uuid.hpp"
#include "kel_parsers/resqml/xml_read_error.hpp"

namespace kel_parsers::resqml {

struct RelationshipId {
  // "_" followed by a UUID: how RESQML writers name a link to another object.
  struct PrefixedUuid {
    Uuid uuid;
    bool operator==(const PrefixedUuid&) const = default;
  };
  struct PlainUuid {
    Uuid uuid;
    bool operator==(const PlainUuid&) const = default;
  };
  // Exactly "Hdf5File": the link to the package's HDF5 file.
  struct Hdf5File {
    bool operator==(const Hdf5File&) const = default;
  };
  // Any other identifier the packaging conventions allow (for example "CoreProperties" or
  // "rId1"); it names no object.
  struct Other {
    std::string text;
    bool operator==(const Other&) const = default;
  };

  std::variant<PrefixedUuid, PlainUuid, Hdf5File, Other> value;

  // The UUID of the object the relationship points to, when the identifier carries one.
  [[nodiscard]] std::optional<Uuid> uuid() const;

  bool operator==(const RelationshipId&) const = default;
};

// An empty identifier fails with the UUID parser's reason; every other text reads.
[[nodiscard]] std::expected<RelationshipId, XmlReadError> parse_relationship_id(
    std::string_view text);

}  // namespace kel_parsers::resqml
