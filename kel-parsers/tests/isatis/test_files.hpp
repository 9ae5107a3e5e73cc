// Small exports written by the tests into a private folder, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace kel_parsers::isatis::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "isatis-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes the bytes as they stand (no line-end translation).
  void write(const std::string& name, std::string_view bytes) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::filesystem::path path_;
};

// A complete grid block sorted +X +Y +Z with the given counts.
inline std::string grid_block(int nx, int ny, int nz) {
  return "# structure=grid, x_unit=m, y_unit=m, z_unit=m;\n"
         "# sorting=+X +Y +Z ;\n"
         "# x0=0, y0=0, z0=0;\n"
         "# dx=1, dy=1, dz=1;\n"
         "# nx=" +
         std::to_string(nx) + ", ny=" + std::to_string(ny) + ", nz=" + std::to_string(nz) +
         ";\n"
         "# theta=0, phi=0, psi=0\n";
}

}  // namespace kel_parsers::isatis::testing
