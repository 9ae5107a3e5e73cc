// The page's files as the build embedded them from the page's build folder.
#pragma once

#include <span>

#include "quenby/shell/asset_table.hpp"

namespace quenby::assets {

[[nodiscard]] std::span<const EmbeddedAsset> embedded_assets();

}  // namespace quenby::assets
