// The authorization header: the two forms clients send, and everything else as malformed.
#include "../src/authorization.hpp"

#include <gtest/gtest.h>

namespace kel_testing::authorization {
namespace {

TEST(AuthorizationHeader, BasicFormDecodesUserAndPasswordAtTheFirstColon) {
  // "ada:pa:ss"
  const auto credentials = parse(true, "Basic YWRhOnBhOnNz");
  const auto* basic = std::get_if<Basic>(&credentials);
  ASSERT_NE(basic, nullptr);
  EXPECT_EQ(basic->user, "ada");
  EXPECT_EQ(basic->password, "pa:ss");
  // ":" alone: empty user and password are still a well-formed header.
  const auto empty = parse(true, "Basic Og==");
  ASSERT_NE(std::get_if<Basic>(&empty), nullptr);
  EXPECT_EQ(std::get<Basic>(empty).user, "");
}

TEST(AuthorizationHeader, SessionFormKeepsTheIdUnchanged) {
  const auto credentials = parse(true, "Session 0a1b-2c");
  ASSERT_NE(std::get_if<Session>(&credentials), nullptr);
  EXPECT_EQ(std::get<Session>(credentials).id, "0a1b-2c");
}

TEST(AuthorizationHeader, AnythingElseIsMalformedOrMissing) {
  EXPECT_TRUE(std::holds_alternative<Missing>(parse(false, "")));
  for (const char* value :
       {"", "Basic", "Basic ", "basic YWRhOnB3", "Basic YWRh", "Basic YWRhOnB3=", "Basic YW*hOnB3",
        "Session ", "Session", "Bearer x", "Basic YWRhOnB3\n"}) {
    EXPECT_TRUE(std::holds_alternative<Malformed>(parse(true, value))) << value;
  }
}

}  // namespace
}  // namespace kel_testing::authorization
