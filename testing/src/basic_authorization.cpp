// The Basic authorization header, encoded with OpenSSL.
#include "kel_testing/basic_authorization.hpp"

#include <openssl/evp.h>

namespace kel_testing {

// Joins user and password with a colon and encodes them as the value of a Basic header.
std::string basic_authorization(const std::string& user, const std::string& password) {
  const std::string plain = user + ":" + password;
  // The extra byte holds the NUL that `EVP_EncodeBlock` appends: "a:b" needs 4 + 1 bytes, and the
  // resize below keeps the 4 of "YTpi".
  std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                     reinterpret_cast<const unsigned char*>(plain.data()),
                                     static_cast<int>(plain.size()));
  encoded.resize(static_cast<std::size_t>(length));
  return "Basic " + encoded;
}

}  // namespace kel_testing
