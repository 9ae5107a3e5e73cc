// The beginning and end every part sender shares: the header with its new id, the property
// buffers, and the footer.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "kel_network/sending_geometry/header.hpp"
#include "kel_network/sending_geometry/property.hpp"

namespace kel_network::sending_geometry {

struct StartedPart {
  PartId id;
  std::vector<Property> properties;
};

// Makes the part's id, sends its header (waiting while the channel is full) and initialises
// its property buffers.
[[nodiscard]] std::expected<StartedPart, ErrorReport> start_part(
    const UploadOptions& options, const std::optional<GeometryMetadata>& metadata,
    proto::GeometryType feature_type, std::span<const UploadProperty> properties,
    std::optional<proto::GridExtras> grid_extras, const UploadSink& sink,
    const std::optional<PartId>& belongs_to);

// Sends the footer and releases the handle.
[[nodiscard]] std::expected<void, ErrorReport> send_footer(UploadSink sink, const PartId& id);

}  // namespace kel_network::sending_geometry
