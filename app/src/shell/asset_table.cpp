// Serving the embedded page files.
#include "quenby/shell/asset_table.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>
#include <utility>

#include "quenby/shell/page_origin.hpp"

namespace quenby::assets {
namespace {

// Looks up the embedded page files by path and unpacks them with Brotli, anew for each request.
// AssetTable::serve() turns "/" into the document's path, searches the table in order and passes
// the match to decompress(). Failures come back as an AssetError that tells an unknown path from
// damaged data. is_app_uri() stands apart from the table: the scheme handler and the navigation
// policy use it to recognise the app's own origin.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> content_types = {{
    {".html", "text/html"},
    {".css", "text/css"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".wasm", "application/wasm"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".txt", "text/plain"},
}};

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const noexcept { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

// The first matching ending wins, and case counts: "a.mjs" does not end in ".js" and reaches its
// own entry, while "a.PNG" falls through to the general binary type.
std::string_view content_type_for(std::string_view path) {
  for (const auto& [extension, type] : content_types) {
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

std::expected<std::vector<std::uint8_t>, AssetError> decompress(
    std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::unexpected(AssetError{AssetErrorKind::corrupt, "out of memory"});

  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 16384> chunk;
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  // Each pass refills the same chunk, and the decoder advances next_in and available_in itself. An
  // asset of 40000 bytes takes at least three passes, for example 16384, 16384 and 7232 bytes.
  for (;;) {
    std::size_t available_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    // next_out now points just past the last byte written, so a partly filled chunk adds only its
    // used part.
    out.insert(out.end(), chunk.data(), next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // This break leaves the switch, not the loop, and so reaches the error below: bytes left
        // after the end of the stream count as damage.
        if (available_in != 0) break;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      // All the input was handed over at the start, so a wish for more means the data is cut short
      // or empty.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
      case BROTLI_DECODER_RESULT_ERROR:
        break;
    }
    return std::unexpected(AssetError{AssetErrorKind::corrupt, "damaged page asset"});
  }
}

std::expected<ServedAsset, AssetError> AssetTable::serve(std::string_view path) const {
  const std::string_view wanted = path == "/" ? document_path : path;
  for (const auto& asset : assets_) {
    if (asset.path != wanted) continue;
    auto body = decompress(asset.compressed);
    if (!body) return std::unexpected(std::move(body.error()));
    return ServedAsset{asset.path, asset.content_type, std::move(*body)};
  }
  return std::unexpected(AssetError{AssetErrorKind::not_found, "not found"});
}

}  // namespace quenby::assets

namespace quenby::page_origin {

bool is_app_uri(std::string_view uri) {
  if (!uri.starts_with(origin)) return false;
  const auto rest = uri.substr(origin.size());
  // The origin must end where the match ends. The bare origin or one followed by "/" passes; one
  // that runs on into further letters or digits is refused.
  return rest.empty() || rest.front() == '/';
}

}  // namespace quenby::page_origin
