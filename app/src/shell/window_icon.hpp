// The window's icon, drawn in code so the program needs no image file.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace quenby {

inline constexpr int window_icon_size = 32;

// A 32 × 32 RGBA image (4,096 bytes): layered strata cut by a section line.
[[nodiscard]] GdkPixbuf* create_window_icon();

}  // namespace quenby
