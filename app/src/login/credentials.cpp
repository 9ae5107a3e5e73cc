// Copying a login record.
#include "quenby/credentials.hpp"

namespace quenby {

Credentials clone_credentials(const Credentials& credentials) {
  return credentials;
}

}  // namespace quenby
