// Build tool: packs every file of the page's build folder into a C++ source file that
// holds each file Brotli-compressed, with its path and content type.
//
//   embed_assets <dist folder> <output .cpp>
//
// The output is rewritten only when its content changes, so an unchanged page does
// not cause a rebuild.
#include <brotli/encode.h>
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "quenby/shell/asset_table.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> compress(const std::string& content) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 1024);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             content.size(), reinterpret_cast<const std::uint8_t*>(content.data()),
                             &size, out.data())) {
    throw std::runtime_error("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: embed_assets <dist folder> <output .cpp>\n";
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path output = argv[2];
  if (!fs::is_regular_file(dist / "index.html")) {
    std::cerr << "error: the page is not built: " << (dist / "index.html").string()
              << " is missing.\n       Run `npm ci && npm run build` in frontend/ first.\n";
    return 1;
  }

  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::ranges::sort(files);

  std::ostringstream source;
  source << "// Generated from the page's build folder by embed_assets; do not edit.\n"
            "#include \"quenby/shell/embedded_assets.hpp\"\n\n"
            "#include <array>\n#include <cstdint>\n\n"
            "namespace quenby::assets {\nnamespace {\n\n";
  std::vector<std::string> entries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string path = "/" + fs::relative(files[i], dist).generic_string();
    const auto packed = compress(read_file(files[i]));
    source << fmt::format("constexpr std::array<std::uint8_t, {}> asset_{} = {{", packed.size(), i);
    for (std::size_t b = 0; b < packed.size(); ++b) {
      source << (b % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(packed[b]) << ",";
    }
    source << "\n};\n\n";
    entries.push_back(fmt::format("    {{\"{}\", \"{}\", asset_{}}},", escaped(path),
                                  quenby::assets::content_type_for(path), i));
  }
  source << fmt::format("constexpr std::array<EmbeddedAsset, {}> table = {{{{\n", entries.size());
  for (const auto& entry : entries) source << entry << "\n";
  source << "}};\n\n}  // namespace\n\n"
            "std::span<const EmbeddedAsset> embedded_assets() { return table; }\n\n"
            "}  // namespace quenby::assets\n";

  const std::string text = source.str();
  if (fs::exists(output) && read_file(output) == text) return 0;
  fs::create_directories(output.parent_path());
  std::ofstream(output, std::ios::binary) << text;
  return 0;
}
