// The page's files, kept Brotli-compressed in the program and unpacked per request.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quenby::assets {

// One file of the page as the build embeds it: a bare Brotli stream.
struct EmbeddedAsset {
  std::string_view path;  // absolute, "/index.html"
  std::string_view content_type;
  std::span<const std::uint8_t> compressed;
};

struct ServedAsset {
  std::string_view path;
  std::string_view content_type;
  std::vector<std::uint8_t> body;
};

enum class AssetErrorKind { not_found, corrupt };

struct AssetError {
  AssetErrorKind kind;
  std::string text;
};

inline constexpr std::string_view document_path = "/index.html";

// The content type the page's files are served with, chosen by extension.
[[nodiscard]] std::string_view content_type_for(std::string_view path);

// Brotli-decompresses a whole stream; fails on a damaged or truncated one.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, AssetError> decompress(
    std::span<const std::uint8_t> compressed);

class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedAsset> assets) : assets_(assets) {}

  // "/" and "/index.html" serve the document; other paths must match exactly.
  [[nodiscard]] std::expected<ServedAsset, AssetError> serve(std::string_view path) const;

 private:
  std::span<const EmbeddedAsset> assets_;
};

}  // namespace quenby::assets
