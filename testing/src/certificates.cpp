// Key and certificate generation through the OpenSSL C API.
#include "kel_testing/certificates.hpp"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <fstream>
#include <optional>

#include "openssl_handles.hpp"

namespace kel_testing {
namespace openssl {

// Makes two self-signed authorities and one server certificate signed by the first of them, and
// writes them to a directory. `make_key` and `make_certificate` build the objects, the PEM and DER
// helpers turn them into strings, and `write_file` stores those. `generate_test_certificates`
// drives the steps in that order and stops at the first error. The smart pointers own the OpenSSL
// objects, while raw pointers passed between helpers are borrowed. OpenSSL's error queue is the
// one shared state, and each failure message empties it.
std::string take_error_text() {
  std::string text;
  // `ERR_get_error` removes the oldest entry and returns 0 once the queue is empty. Draining it
  // keeps old errors out of the next failure's message.
  while (const unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text.empty() ? std::string("no detail from OpenSSL") : text;
}

}  // namespace openssl

namespace {

using openssl::BignumPtr;
using openssl::BioPtr;
using openssl::CertificatePtr;
using openssl::ExtensionPtr;
using openssl::KeyPtr;

template <typename T>
using Result = std::expected<T, CertificateError>;

// Long enough for a demo server left running for weeks; an hour of slack covers clock skew.
constexpr long kValiditySeconds = 90L * 24 * 3600;
constexpr long kBackdateSeconds = 3600;

// Must run right after the failing call, since other OpenSSL calls in between could add errors of
// their own to the text.
std::unexpected<CertificateError> certificate_failure(std::string_view step) {
  return std::unexpected(
      CertificateError{fmt::format("{} failed: {}", step, openssl::take_error_text())});
}

Result<KeyPtr> make_key() {
  // P-256 keys take a millisecond to make, so every test can have its own.
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) return certificate_failure("Generating a key");
  return key;
}

// What distinguishes one certificate from another; `is_authority` selects the set of extensions,
// and the alternative names are read only when it is false.
struct Subject {
  std::string common_name;
  bool is_authority = false;
  std::string subject_alt_names;  // empty for authorities
};

// `X509_add_ext` stores a copy, so the extension made here is still freed by its own pointer. The
// position -1 appends, which makes the order of calls the order in the certificate.
bool add_extension(X509* certificate, X509V3_CTX& context, int nid, const char* value) {
  ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// Needs the public key to be in the certificate already, because "hash" derives the subject key
// identifier from it. For a self-signed certificate `issuer` and `certificate` are the same
// object.
bool add_extensions(X509* certificate, X509* issuer, const Subject& subject) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  // The subject key identifier goes first: a self-signed authority's key identifier refers to it.
  if (!add_extension(certificate, context, NID_subject_key_identifier, "hash")) return false;
  // Copies the issuer's subject key identifier; "always" makes a missing one an error instead of
  // leaving it out.
  if (!add_extension(certificate, context, NID_authority_key_identifier, "keyid:always")) {
    return false;
  }
  // An authority may sign certificates and revocation lists. The other branch yields a certificate
  // that may not sign others and serves only for server authentication.
  if (subject.is_authority) {
    return add_extension(certificate, context, NID_basic_constraints, "critical,CA:TRUE") &&
           add_extension(certificate, context, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  return add_extension(certificate, context, NID_basic_constraints, "critical,CA:FALSE") &&
         add_extension(certificate, context, NID_key_usage, "critical,digitalSignature") &&
         add_extension(certificate, context, NID_ext_key_usage, "serverAuth") &&
         add_extension(certificate, context, NID_subject_alt_name,
                       subject.subject_alt_names.c_str());
}

// `BN_RAND_TOP_ONE` sets the highest bit, so the serial has exactly 64 bits and cannot be zero.
// The conversion writes into the certificate's own serial field, so nothing needs to be set
// afterwards.
bool set_random_serial(X509* certificate) {
  BignumPtr serial(BN_new());
  return serial && BN_rand(serial.get(), 64, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) == 1 &&
         BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr;
}

// The name returned by OpenSSL belongs to the certificate and is edited in place. The length -1
// means that the value is read up to its NUL, and the arguments -1 and 0 append each entry as a
// new component: first "O", then "CN".
bool set_subject_name(X509* certificate, const std::string& common_name) {
  X509_NAME* name = X509_get_subject_name(certificate);
  const auto add = [&](const char* field, const std::string& value) {
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1,
                                      0) == 1;
  };
  return add("O", "Kel test server") && add("CN", common_name);
}

// Signs with `issuer_key`; without an issuer the certificate signs itself.
Result<CertificatePtr> make_certificate(const Subject& subject, EVP_PKEY* key, X509* issuer,
                                        EVP_PKEY* issuer_key) {
  // Owns the certificate until it is returned, so every early exit below frees it.
  CertificatePtr certificate(X509_new());
  if (!certificate) return certificate_failure("Allocating a certificate");
  X509* const cert = certificate.get();
  X509* const signer = issuer != nullptr ? issuer : cert;
  // The order matters for self-signed certificates: the subject name must be set before it is
  // copied as the issuer's, and the public key before the extensions that hash it. The chain stops
  // at the first failure, so the error text describes that step.
  const bool filled = X509_set_version(cert, X509_VERSION_3) == 1 && set_random_serial(cert) &&
                      X509_gmtime_adj(X509_getm_notBefore(cert), -kBackdateSeconds) != nullptr &&
                      X509_gmtime_adj(X509_getm_notAfter(cert), kValiditySeconds) != nullptr &&
                      X509_set_pubkey(cert, key) == 1 &&
                      set_subject_name(cert, subject.common_name) &&
                      X509_set_issuer_name(cert, X509_get_subject_name(signer)) == 1 &&
                      add_extensions(cert, signer, subject);
  if (!filled)
    return certificate_failure(fmt::format("Filling the certificate of {}", subject.common_name));
  // Signing comes last because the signature covers everything filled in above; a later change
  // would invalidate it. `X509_sign` returns the signature's size, and 0 means failure.
  if (X509_sign(cert, issuer_key, EVP_sha256()) == 0) {
    return certificate_failure(fmt::format("Signing the certificate of {}", subject.common_name));
  }
  return certificate;
}

// Lets `write` fill a memory BIO and returns its content. `what` serves only the error text.
template <typename Writer>
Result<std::string> to_pem(Writer&& write, std::string_view what) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || !write(bio.get()))
    return certificate_failure(fmt::format("Writing the {} as PEM", what));
  char* data = nullptr;
  // `data` points into the BIO's own memory, so the bytes are copied into the string before `bio`
  // is freed.
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

Result<std::string> certificate_pem(X509* certificate) {
  return to_pem([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate) == 1; }, "certificate");
}

Result<std::string> key_pem(EVP_PKEY* key) {
  return to_pem(
      [&](BIO* bio) {
        // With no cipher given, the key is written unencrypted and no passphrase is asked for.
        return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
      },
      "private key");
}

// Encodes twice: the first call, without a buffer, only reports the length, and the second fills a
// string of that size.
Result<std::string> certificate_der(X509* certificate) {
  const int length = i2d_X509(certificate, nullptr);
  if (length <= 0) return certificate_failure("Encoding the certificate as DER");
  std::string der(static_cast<std::size_t>(length), '\0');
  // `i2d_X509` moves this pointer past the bytes it wrote, so it gets a variable of its own.
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  if (i2d_X509(certificate, &out) != length)
    return certificate_failure("Encoding the certificate as DER");
  return der;
}

// Replaces an existing file but does not create missing folders. One check after `close` covers
// opening, writing and the final flush, since a failure in any of them stays in the stream's
// state.
Result<void> write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  file.close();
  if (!file)
    return std::unexpected(CertificateError{fmt::format("Could not write {}", path.string())});
  return {};
}

// Keeps the key and certificate in memory next to the description of the files, because signing
// the server certificate needs both.
struct Authority {
  KeyPtr key;
  CertificatePtr certificate;
  AuthorityCertificate files;
};

Result<Authority> make_authority(const std::filesystem::path& directory, std::string_view name,
                                 std::string common_name) {
  auto key = make_key();
  if (!key) return std::unexpected(key.error());
  // No issuer and the authority's own key as signing key make the certificate self-signed.
  auto certificate =
      make_certificate(Subject{std::move(common_name), true, {}}, key->get(), nullptr, key->get());
  if (!certificate) return std::unexpected(certificate.error());
  auto pem = certificate_pem(certificate->get());
  if (!pem) return std::unexpected(pem.error());
  auto der = certificate_der(certificate->get());
  if (!der) return std::unexpected(der.error());

  AuthorityCertificate files{*pem, directory / fmt::format("{}.pem", name),
                             directory / fmt::format("{}.der", name),
                             directory / fmt::format("{}.crt", name)};
  // The .crt file holds the same PEM text as the .pem file; only the .der file is binary.
  for (const auto& [path, content] :
       {std::pair{files.pem_path, *pem}, std::pair{files.der_path, *der},
        std::pair{files.crt_path, *pem}}) {
    if (auto written = write_file(path, content); !written) return std::unexpected(written.error());
  }
  return Authority{std::move(*key), std::move(*certificate), std::move(files)};
}

}  // namespace

// The directory must exist. Files written before a failing step stay there, because nothing is
// cleaned up on an error.
std::expected<TestCertificates, CertificateError> generate_test_certificates(
    const std::filesystem::path& directory) {
  auto authority = make_authority(directory, "ca", "Kel test authority");
  if (!authority) return std::unexpected(authority.error());
  // Signs nothing but itself, so a client that trusts only this authority must reject the server
  // certificate.
  auto unrelated = make_authority(directory, "unrelated-ca", "Unrelated test authority");
  if (!unrelated) return std::unexpected(unrelated.error());

  auto server_key = make_key();
  if (!server_key) return std::unexpected(server_key.error());
  // Naming both the host and the address lets clients verify the certificate whichever of the two
  // they connect to.
  const Subject server{std::string(kServerHostName), false,
                       fmt::format("DNS:{},IP:{}", kServerHostName, kServerAddress)};
  auto server_certificate = make_certificate(server, server_key->get(),
                                             authority->certificate.get(), authority->key.get());
  if (!server_certificate) return std::unexpected(server_certificate.error());
  auto certificate_text = certificate_pem(server_certificate->get());
  if (!certificate_text) return std::unexpected(certificate_text.error());
  auto key_text = key_pem(server_key->get());
  if (!key_text) return std::unexpected(key_text.error());

  // The values are matched to the members by position, so their order must follow the declaration
  // of `TestCertificates`.
  TestCertificates result{std::move(authority->files),  std::move(unrelated->files),
                          std::move(*certificate_text), std::move(*key_text),
                          directory / "server.pem",     directory / "server.key"};
  if (auto written = write_file(result.server_certificate_path, result.server_certificate_pem);
      !written) {
    return std::unexpected(written.error());
  }
  if (auto written = write_file(result.server_key_path, result.server_key_pem); !written) {
    return std::unexpected(written.error());
  }
  std::error_code ignored;  // the folder is private already; this only narrows it further
  // The overload with an error code is needed here, because the other one throws when the
  // permissions cannot be changed.
  std::filesystem::permissions(
      result.server_key_path,
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ignored);
  return result;
}

}  // namespace kel_testing
