// The app's own URI scheme, which serves the page from the embedded asset table.
#pragma once

#include <webkit2/webkit2.h>

#include "quenby/shell/asset_table.hpp"

namespace quenby {

// `assets` must outlive `context`.
void register_asset_scheme(WebKitWebContext* context, const assets::AssetTable& assets);

}  // namespace quenby
