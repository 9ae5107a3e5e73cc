// Lets the readers' generic parse_file open its collection on the upload target it owns.
//
// The readers hand their target over by value when they open their one collection; the upload
// side opens on a target it may keep using, so this passes the owned target on by reference.
// After opening, the collection holds all it needs and the target is released.
#pragma once

#include <kel_network/sending_geometry/collection.hpp>

namespace kel_network::sending_geometry {

[[nodiscard]] inline std::expected<UploadCollection, ErrorReport> open_collection(
    UploadTarget&& target, const kel_geometry::GeometrySource& source,
    std::vector<kel_geometry::GeometryProperty> properties) {
  return open_collection(target, source, std::move(properties));
}

}  // namespace kel_network::sending_geometry
