// Pixels of the window icon.
#include "window_icon.hpp"

#include <array>
#include <cstdint>

namespace quenby {

// Computes a small RGBA image pixel by pixel in a heap buffer and wraps it in a new pixbuf, whose
// reference the caller owns.
GdkPixbuf* create_window_icon() {
  constexpr int size = window_icon_size;
  constexpr std::array<std::array<std::uint8_t, 3>, 4> strata = {{
      {0xc9, 0xa2, 0x6b},
      {0x8f, 0x6b, 0x43},
      {0x5b, 0x7f, 0x95},
      {0x3b, 0x4a, 0x5a},
  }};
  auto* pixels = new std::uint8_t[size * size * 4];
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::uint8_t* pixel = pixels + (y * size + x) * 4;
      // Gently dipping layer boundaries, and a vertical section line in the middle.
      const int layer = ((y + x / 6) * static_cast<int>(strata.size())) / (size + size / 6);
      // The divisor allows for the dip, which keeps the index below 4: at x = y = 31 it is (31 +
      // 5) * 4 / 37 = 3.
      const auto& colour = strata[static_cast<std::size_t>(layer)];
      const bool section = x == size / 2 || x == size / 2 - 1;
      pixel[0] = section ? 0xd0 : colour[0];
      pixel[1] = section ? 0x20 : colour[1];
      pixel[2] = section ? 0x20 : colour[2];
      pixel[3] = 0xff;
    }
  }
  // The pixbuf uses the buffer without copying it, so the buffer is freed only by the callback,
  // when the pixbuf is finalized.
  return gdk_pixbuf_new_from_data(
      pixels, GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4,
      [](guchar* data, gpointer) { delete[] data; }, nullptr);
}

}  // namespace quenby
