// Owning handles for the OpenSSL objects used to make certificates.
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

namespace kel_testing::openssl {

template <auto free_function>
struct Deleter {
  template <typename T>
  void operator()(T* handle) const noexcept {
    free_function(handle);
  }
};

using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertificatePtr = std::unique_ptr<X509, Deleter<X509_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;

// Drains OpenSSL's thread-local error queue into one line.
std::string take_error_text();

}  // namespace kel_testing::openssl
