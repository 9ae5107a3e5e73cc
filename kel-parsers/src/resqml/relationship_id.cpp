// Relationship identifiers: "Hdf5File", "_" plus a UUID, a UUID, or any other identifier.
#include "kel_parsers/resqml/relationship_id.hpp"

namespace kel_parsers::resqml {
namespace {
constexpr std::string_view kHdf5File = "Hdf5File";
}

std::optional<Uuid> RelationshipId::uuid() const {
  if (const auto* prefixed = std::get_if<PrefixedUuid>(&value)) return prefixed->uuid;
  if (const auto* plain = std::get_if<PlainUuid>(&value)) return plain->uuid;
  return std::nullopt;
}

std::expected<RelationshipId, XmlReadError> parse_relationship_id(std::string_view text) {
  if (text == kHdf5File) return RelationshipId{RelationshipId::Hdf5File{}};
  if (text.starts_with('_')) {
    if (auto uuid = parse_uuid(text.substr(1))) {
      return RelationshipId{RelationshipId::PrefixedUuid{*uuid}};
    }
  }
  auto uuid = parse_uuid(text);
  if (uuid) return RelationshipId{RelationshipId::PlainUuid{*uuid}};
  // An identifier must not be empty; any other name is a valid package identifier.
  if (text.empty()) return std::unexpected(XmlReadError{uuid.error()});
  return RelationshipId{RelationshipId::Other{std::string(text)}};
}

}  // namespace kel_parsers::resqml
