// A strict parser of Semantic Versioning 2.0.0 texts, with one message per kind of mistake.
#include "kel_api/semver.hpp"

#include <fmt/format.h>

#include <cctype>
#include <limits>

namespace kel3_api::utils {
namespace {

// Parses version texts strictly and decides whether a version has the required feature level.
// parse_semver runs one Parser over the text: version() reads the parts from left to right, and
// its helpers share pos_, which only moves forward and rests on the first unread character. The
// first mistake ends the parse with a SemverError, so no partial version is returned.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<SemVersion> version() {
    if (text_.empty()) return fail("empty string, expected a semver version");
    SemVersion version;
    auto major = number("major version number");
    if (!major) return std::unexpected(std::move(major.error()));
    version.major = *major;
    // Names the number just read, so "3.11" is reported as an unexpected end of input while
    // parsing the minor version number.
    if (auto dot = expect_dot("major version number"); !dot) return std::unexpected(dot.error());
    auto minor = number("minor version number");
    if (!minor) return std::unexpected(std::move(minor.error()));
    version.minor = *minor;
    if (auto dot = expect_dot("minor version number"); !dot) return std::unexpected(dot.error());
    auto patch = number("patch version number");
    if (!patch) return std::unexpected(std::move(patch.error()));
    version.patch = *patch;
    // The hyphen is tested before the plus because a hyphen after the plus belongs to the build
    // metadata: "1.0.0+a-b" has the build part "a-b" and no pre-release.
    if (peek('-')) {
      ++pos_;
      auto parts = identifiers("pre-release identifier", true);
      if (!parts) return std::unexpected(std::move(parts.error()));
      version.pre_release = std::move(*parts);
    }
    if (peek('+')) {
      ++pos_;
      auto parts = identifiers("build metadata", false);
      if (!parts) return std::unexpected(std::move(parts.error()));
      version.build = std::move(*parts);
    }
    // Also catches what stopped an identifier: "1.0.0-rc_1" yields "rc", and the underscore is
    // then reported as coming after the patch version number.
    if (pos_ < text_.size()) {
      return fail(fmt::format("unexpected character {} after patch version number", current()));
    }
    return version;
  }

 private:
  static std::unexpected<ErrorReport> fail(std::string text) {
    return std::unexpected(ErrorReport(SemverError{std::move(text)}));
  }

  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  std::string current() const {
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c >= 0x20 && c < 0x7f) return fmt::format("'{}'", static_cast<char>(c));
    return fmt::format("byte 0x{:02x}", c);
  }

  std::unexpected<ErrorReport> unexpected_here(std::string_view what) const {
    if (pos_ >= text_.size()) {
      return fail(fmt::format("unexpected end of input while parsing {}", what));
    }
    return fail(fmt::format("unexpected character {} while parsing {}", current(), what));
  }

  Result<std::uint64_t> number(std::string_view what) {
    const auto start = pos_;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (pos_ == start) return unexpected_here(what);
    const auto digits = text_.substr(start, pos_ - start);
    if (digits.size() > 1 && digits[0] == '0') {
      return fail(fmt::format("invalid leading zero in {}", what));
    }
    std::uint64_t value = 0;
    for (char d : digits) {
      const auto digit = static_cast<std::uint64_t>(d - '0');
      // Tests the limit before multiplying, since unsigned arithmetic would wrap silently. With
      // value at 1844674407370955161, a next digit of 5 gives exactly the maximum, while 6 lowers
      // the bound to 1844674407370955160 and is refused.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        return fail(fmt::format("value of {} exceeds u64::MAX", what));
      }
      value = value * 10 + digit;
    }
    return value;
  }

  Result<void> expect_dot(std::string_view after) {
    if (peek('.')) {
      ++pos_;
      return {};
    }
    return unexpected_here(after);
  }

  // Dot-separated identifiers of [0-9A-Za-z-]; numeric pre-release identifiers have no leading
  // zero.
  Result<std::vector<std::string>> identifiers(std::string_view what, bool numeric_rule) {
    std::vector<std::string> parts;
    while (true) {
      const auto start = pos_;
      while (pos_ < text_.size() &&
             (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '-')) {
        ++pos_;
      }
      if (pos_ == start) {
        // A missing identifier is reported as empty at the end, a dot or a plus, as in "1.0.0-" or
        // "1.0.0-a..b"; another character, as in "1.0.0-_", is named instead.
        if (pos_ >= text_.size() || text_[pos_] == '.' || text_[pos_] == '+') {
          return fail(fmt::format("empty identifier segment in {}", what));
        }
        return unexpected_here(what);
      }
      std::string part(text_.substr(start, pos_ - start));
      const bool numeric = part.find_first_not_of("0123456789") == std::string::npos;
      // "0" and "01a" pass, while "01" is refused in a pre-release and accepted in build metadata,
      // where numeric_rule is false.
      if (numeric_rule && numeric && part.size() > 1 && part[0] == '0') {
        return fail(fmt::format("invalid leading zero in {}", what));
      }
      parts.push_back(std::move(part));
      if (!peek('.')) return parts;
      ++pos_;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

Result<SemVersion> parse_semver(std::string_view text) {
  return Parser(text).version();
}

// The patch number and build metadata do not count: 3.11.17 and 3.11.2+build.7 match, while
// 3.11.2-rc.1 does not, because a pre-release comes before its release.
bool matches_required_feature_level(const SemVersion& version) {
  return version.major == 3 && version.minor == 11 && version.pre_release.empty();
}

}  // namespace kel3_api::utils
