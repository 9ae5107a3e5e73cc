// Serving page files from an embedded table of Brotli streams.
#include "quenby/shell/asset_table.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "quenby/shell/page_origin.hpp"

namespace quenby::assets {
namespace {

// Checks that a table of Brotli streams serves a file by its exact path and reports unknown paths
// and damaged streams as different errors. The fixture compresses its own contents at run time, so
// the unpacked bodies can be compared with known text. Separate tests cover the content type
// chosen from a path's extension and the check for the application's own page origin.
std::vector<std::uint8_t> compress(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // On entry this is the buffer's capacity; the encoder overwrites it with the number of bytes
  // written, which the resize below applies.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                    text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                                    &size, out.data()));
  out.resize(size);
  return out;
}

std::string text_of(const std::vector<std::uint8_t>& body) {
  return {body.begin(), body.end()};
}

class Assets : public ::testing::Test {
 protected:
  std::vector<std::uint8_t> document_ = compress("<!doctype html><title>Quenby</title>");
  // Equal characters shrink to a tiny stream, so the unpacked size cannot be guessed from the
  // packed one.
  std::vector<std::uint8_t> script_ = compress(std::string(100000, 'x'));
  std::vector<std::uint8_t> damaged_ = {0x1b, 0xff, 0x00};
  // Built from the streams above, so it must be declared after them, and `assets_` after it.
  std::vector<EmbeddedAsset> table_ = {
      {"/index.html", "text/html", document_},
      {"/main.js", "text/javascript", script_},
      {"/broken.css", "text/css", damaged_},
  };
  AssetTable assets_{table_};
};

TEST_F(Assets, RootAndIndexServeTheDocument) {
  for (const char* path : {"/", "/index.html"}) {
    const auto served = assets_.serve(path);
    ASSERT_TRUE(served.has_value()) << path;
    EXPECT_EQ(served->content_type, "text/html");
    EXPECT_EQ(text_of(served->body), "<!doctype html><title>Quenby</title>");
  }
}

TEST_F(Assets, LargeFileIsUnpackedWhole) {
  const auto served = assets_.serve("/main.js");
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(served->content_type, "text/javascript");
  EXPECT_EQ(served->body.size(), 100000u);
}

TEST_F(Assets, AnythingElseIsNotFound) {
  // Paths are not normalised: a missing first slash, other case, a trailing slash or a parent step
  // each prevents a match.
  for (const char* path :
       {"", "index.html", "/INDEX.HTML", "/main.js/", "/../main.js", "/missing"}) {
    const auto served = assets_.serve(path);
    ASSERT_FALSE(served.has_value()) << path;
    EXPECT_EQ(served.error().kind, AssetErrorKind::not_found) << path;
  }
}

TEST_F(Assets, DamagedOrTruncatedStreamIsAnError) {
  EXPECT_EQ(assets_.serve("/broken.css").error().kind, AssetErrorKind::corrupt);
  // Half of a good stream has no end, which must count as corrupt and not as a shorter file.
  const std::span<const std::uint8_t> truncated(script_.data(), script_.size() / 2);
  EXPECT_EQ(decompress(truncated).error().kind, AssetErrorKind::corrupt);
}

TEST(ContentTypes, ChosenByExtension) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/main.css"), "text/css");
  EXPECT_EQ(content_type_for("/main.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/frontend_bg.wasm"), "application/wasm");
  EXPECT_EQ(content_type_for("/blob"), "application/octet-stream");
}

TEST(PageOrigin, OnlyTheAppsOwnOriginIsInside) {
  EXPECT_TRUE(page_origin::is_app_uri("quenby://app/index.html"));
  EXPECT_TRUE(page_origin::is_app_uri("quenby://app"));
  // The first three start with the same characters as the accepted origin, so comparing a bare
  // prefix would let them in; in the third, `app` is user information and `evil` the host.
  for (const char* uri : {"quenby://app.example.org/", "quenby://apps/", "quenby://app@evil/",
                          "file:///etc/passwd", "https://example.org/", "about:blank", ""}) {
    EXPECT_FALSE(page_origin::is_app_uri(uri)) << uri;
  }
}

}  // namespace
}  // namespace quenby::assets
