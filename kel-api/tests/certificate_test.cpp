/*
 * Tests how a root certificate is loaded and encoded: which form an extension selects, which error
 * wins when several could apply, and the exact text DER turns into. Cases that depend on file
 * contents write to a temporary directory; those about errors use paths that do not exist.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <kel_testing/temporary_directory.hpp>

#include "kel_api/utils.hpp"

namespace kel3_api::utils {
namespace {

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the loader opens the file.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(RootCertificate, TheExtensionInAnyCaseDecidesTheForm) {
  auto created = kel_testing::TemporaryDirectory::create("kel-api-certificate");
  ASSERT_TRUE(created) << created.error();
  const auto& directory = *created;
  const std::string bytes = "\x30\x82\x01";
  struct Case {
    std::string name;
    std::string result;
  };
  const std::string as_pem = der_to_pem(bytes);
  const Case cases[] = {
      {"server.der", as_pem},
      {"SERVER.DER", as_pem},
      {"server.Der", as_pem},
      {"server.pem", bytes},
      {"server.crt", bytes},
      {"a.b.CRT", bytes},
      {"server.cer", "Unknown extension"},
      {"server.", "Unknown extension"},
      {"server", "No extension"},
      {".pem", "No extension"},
  };
  for (const auto& c : cases) {
    const auto path = directory.path() / c.name;
    write_file(path, bytes);
    const auto loaded = load_root_certificate(path.string());
    EXPECT_EQ(loaded ? *loaded : loaded.error().text(), c.result) << c.name;
  }
}

TEST(RootCertificate, TheExtensionIsCheckedBeforeTheFileIsRead) {
  // The directory does not exist, so reading first would give "Could not read certificate"
  // instead.
  EXPECT_EQ(load_root_certificate("/nowhere/server.cer").error().text(), "Unknown extension");
}

TEST(RootCertificate, AMissingFileNamesThePathAndKeepsTheSystemErrorAsCause) {
  const auto loaded = load_root_certificate("/nowhere/../nowhere/server.pem");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().text(), "Could not read certificate: /nowhere/../nowhere/server.pem");
  ASSERT_NE(loaded.error().cause(), nullptr);
  EXPECT_EQ(loaded.error().cause()->text(), "No such file or directory (os error 2)");
}

TEST(RootCertificate, DerBecomesOneBase64LineBetweenTheMarkers) {
  const auto small = der_to_pem("abc");
  EXPECT_EQ(small, "-----BEGIN CERTIFICATE-----\nYWJj\n-----END CERTIFICATE-----\n");
  EXPECT_EQ(small.size(), 59u);
  const auto large = der_to_pem(std::string(1000, '\xff'));
  // 28 is the length of the BEGIN line with its newline, 27 that of the END line with a newline on
  // both sides; 28 + 4 + 27 also gives the 59 above.
  const auto body = large.substr(28, large.size() - 28 - 27);
  // 1000 bytes make 334 started groups of three, hence 334 * 4 = 1336 characters.
  EXPECT_EQ(body.size(), 1336u);
  EXPECT_EQ(body.find('\n'), std::string::npos);
}

TEST(Base64, UsesTheStandardAlphabetWithPadding) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("demo:"), "ZGVtbzo=");
  EXPECT_EQ(base64_encode(":pw"), "OnB3");
  // These bytes split into the six-bit values 62, 63, 62, 63, the two whose characters differ
  // between the standard and the URL-safe alphabet.
  EXPECT_EQ(base64_encode("\xfb\xff\xbf"), "+/+/");
  EXPECT_EQ(base64_encode("ä:ö"), "w6Q6w7Y=");
}

}  // namespace
}  // namespace kel3_api::utils
