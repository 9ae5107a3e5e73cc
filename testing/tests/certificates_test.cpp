// The generated certificates verify as a chain for the names the server listens on, and the
// unrelated authority does not vouch for the server.
#include "kel_testing/certificates.hpp"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "kel_testing/temporary_directory.hpp"

namespace kel_testing {
namespace {

// Generates a fresh set of certificates for each fixture test, then checks them through OpenSSL
// and on disk. The helpers turn PEM text into owned X509 objects, read files back as raw bytes,
// and run a chain verification with one trusted root and one expected host. The fixture keeps the
// temporary directory alive while a test reads the paths in certificates_. The last test needs no
// certificates and follows the directory's removal through a move of its owner.
struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using Certificate = std::unique_ptr<X509, X509Free>;

// Returns an empty pointer when the text holds no readable certificate, so callers assert on the
// result before using it. The BIO reads straight from the string's memory without copying it.
Certificate read_pem(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  return Certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// Binary mode keeps the DER bytes unchanged. A file that cannot be opened gives an empty string,
// which then fails the comparison with the expected text.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Verifies `leaf` against `root` alone, for `host` (a name or an IP address).
bool verifies(X509* leaf, X509* root, const std::string& host) {
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
  // The store takes its own reference to the root, so the caller still owns and frees its
  // certificate.
  X509_STORE_add_cert(store.get(), root);
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                          &X509_STORE_CTX_free);
  // No intermediate certificates are passed, so the leaf has to chain up to the root in the store
  // directly.
  X509_STORE_CTX_init(context.get(), store.get(), leaf, nullptr);
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
  if (host.find_first_not_of("0123456789.") == std::string::npos) {
    X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
  } else {
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
  }
  return X509_verify_cert(context.get()) == 1;
}

class GeneratedCertificates : public testing::Test {
 protected:
  void SetUp() override {
    auto folder = TemporaryDirectory::create("kel-certificates-");
    ASSERT_TRUE(folder) << folder.error();
    directory_ = std::make_unique<TemporaryDirectory>(std::move(*folder));
    auto generated = generate_test_certificates(directory_->path());
    ASSERT_TRUE(generated) << generated.error().message;
    certificates_ = std::move(*generated);
  }

  // Held by pointer because the directory is created in SetUp, after the fixture is constructed.
  std::unique_ptr<TemporaryDirectory> directory_;
  TestCertificates certificates_;
};

TEST_F(GeneratedCertificates, ServerCertificateVerifiesForLocalhostAndLoopbackAddress) {
  const auto server = read_pem(certificates_.server_certificate_pem);
  const auto authority = read_pem(certificates_.authority.pem);
  ASSERT_TRUE(server && authority);
  EXPECT_TRUE(verifies(server.get(), authority.get(), "localhost"));
  EXPECT_TRUE(verifies(server.get(), authority.get(), "127.0.0.1"));
  EXPECT_FALSE(verifies(server.get(), authority.get(), "example.org"));
  // Also a loopback address, but the match is exact, not by network range.
  EXPECT_FALSE(verifies(server.get(), authority.get(), "127.0.0.2"));
}

TEST_F(GeneratedCertificates, UnrelatedAuthorityDoesNotVouchForTheServer) {
  const auto server = read_pem(certificates_.server_certificate_pem);
  const auto unrelated = read_pem(certificates_.unrelated_authority.pem);
  ASSERT_TRUE(server && unrelated);
  // The host is one that verifies under the right authority, so a failure here comes from the
  // issuer.
  EXPECT_FALSE(verifies(server.get(), unrelated.get(), "localhost"));
}

TEST_F(GeneratedCertificates, AuthorityFilesHoldTheSameCertificateInEveryForm) {
  for (const auto* authority : {&certificates_.authority, &certificates_.unrelated_authority}) {
    EXPECT_EQ(read_file(authority->pem_path), authority->pem);
    EXPECT_EQ(read_file(authority->crt_path), authority->pem);
    const auto der = read_file(authority->der_path);
    // d2i_X509 advances the pointer it is given, hence a separate variable instead of der.data()
    // itself.
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    Certificate from_der(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())));
    const auto from_pem = read_pem(authority->pem);
    ASSERT_TRUE(from_der && from_pem);
    EXPECT_EQ(X509_cmp(from_der.get(), from_pem.get()), 0);
  }
}

TEST_F(GeneratedCertificates, ServerKeyFileIsPrivate) {
  const auto permissions = std::filesystem::status(certificates_.server_key_path).permissions();
  // Masks out the owner's bits: mode 0600 leaves nothing, while 0640 would leave the group's read
  // bit and fail.
  EXPECT_EQ(permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
  EXPECT_EQ(read_file(certificates_.server_key_path), certificates_.server_key_pem);
}

TEST(TemporaryDirectoryTest, IsRemovedWithItsContentWhenItsOwnerEnds) {
  std::filesystem::path path;
  {
    auto folder = TemporaryDirectory::create("kel-temporary-");
    ASSERT_TRUE(folder) << folder.error();
    path = folder->path();
    std::ofstream(path / "file") << "content";
    // Ownership passes to `moved`, so the directory must survive the move and go away when this
    // scope ends.
    auto moved = std::move(*folder);
    EXPECT_TRUE(std::filesystem::exists(path / "file"));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace kel_testing
