// The file-name patterns of the folder scan: shapefiles, location files and the files of one
// kind per profile.
//
// Mask texts are the user's regular expressions and keep their meaning; profile names are data
// and are matched literally. Patterns are RE2 (linear time, no back-references); a mask that
// does not compile is an error text naming the pattern.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quenby/workflow_error.hpp"

namespace re2 {
class RE2;
}

namespace quenby {

// A pattern that matches when it finds a match anywhere in the name.
class NamePattern {
 public:
  [[nodiscard]] static WorkflowResult<NamePattern> compile(const std::string& pattern);
  NamePattern(NamePattern&&) noexcept;
  NamePattern& operator=(NamePattern&&) noexcept;
  ~NamePattern();

  [[nodiscard]] bool matches(std::string_view name) const;
  // The text of the group named `group`, empty when the group took no part in the match or the
  // pattern has no such group; none when the pattern does not match. Groups of the mask texts
  // around it do not count, whatever their place.
  [[nodiscard]] std::optional<std::string> named_group(std::string_view name,
                                                       const std::string& group) const;

 private:
  explicit NamePattern(std::unique_ptr<re2::RE2> regex);
  std::unique_ptr<re2::RE2> regex_;
};

// "\.shp$": case-sensitive, so "X.SHP" is no shapefile.
[[nodiscard]] NamePattern shapefile_pattern();

inline constexpr const char* kProfileNameGroup = "profile_name";

// "^" + prefix + "(?P<profile_name>.*)" + suffix + "\.shp$"; the profile name is the text of
// the named group.
[[nodiscard]] WorkflowResult<NamePattern> location_pattern(const std::string& prefix,
                                                           const std::string& suffix);

// The patterns of one kind (horizon, fault or misc), one per profile name in the order of the
// names: "^" + prefix + name + suffix + "\.shp$" with the name escaped. They are matched
// together in one pass, so a folder of thousands of profiles stays fast.
class KindPatterns {
 public:
  KindPatterns(KindPatterns&&) noexcept;
  KindPatterns& operator=(KindPatterns&&) noexcept;
  ~KindPatterns();

  // Index of the first profile name whose pattern matches the file name.
  [[nodiscard]] std::optional<std::size_t> first_match(std::string_view file_name);
  [[nodiscard]] const std::string& profile_name(std::size_t index) const;

 private:
  friend WorkflowResult<KindPatterns> kind_file_regexes(const std::vector<std::string>&,
                                                        const std::string&, const std::string&);
  struct Compiled;
  explicit KindPatterns(std::unique_ptr<Compiled> compiled);
  std::unique_ptr<Compiled> compiled_;
};

[[nodiscard]] WorkflowResult<KindPatterns> kind_file_regexes(
    const std::vector<std::string>& profile_names, const std::string& prefix,
    const std::string& suffix);

}  // namespace quenby
