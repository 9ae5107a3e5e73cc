// The "authorization" header as clients send it: "Basic " and the Base64 of user:password, or
// "Session " and a session id.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace kel_testing::authorization {

struct Missing {};
struct Malformed {};
struct Basic {
  std::string user;
  std::string password;
};
struct Session {
  std::string id;
};

using Credentials = std::variant<Missing, Malformed, Basic, Session>;

// Parses the header's value; `present` is false when the request had no such header.
Credentials parse(bool present, std::string_view value);

// "Basic", "Session", "" for a missing header, "malformed" otherwise.
std::string_view scheme_name(const Credentials& credentials);

}  // namespace kel_testing::authorization
