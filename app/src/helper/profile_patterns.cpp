// Compiling and matching the folder scan's file-name patterns.
#include "quenby/profile_patterns.hpp"

#include <fmt/format.h>
#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>

namespace quenby {
namespace {

// Enough for the combined patterns of tens of thousands of profiles; past it the names are
// matched one pattern at a time.
constexpr std::int64_t kSetMemoryBytes = std::int64_t{256} << 20;

// RE2 logs bad patterns by default; here that is off, and compile and kind_file_regexes return the
// reason as an error instead.
RE2::Options pattern_options() {
  RE2::Options options;
  options.set_log_errors(false);
  return options;
}

WorkflowError invalid_pattern(const std::string& pattern, const std::string& reason) {
  return WorkflowError{fmt::format("Invalid mask pattern {}: {}", pattern, reason)};
}

// Prefix and suffix go in as regular expressions, while the profile name is quoted to match
// literally: prefix "H_", name "A.1" and an empty suffix give ^H_A\.1\.shp$.
std::string kind_pattern(const std::string& prefix, const std::string& name,
                         const std::string& suffix) {
  return "^" + prefix + RE2::QuoteMeta(name) + suffix + "\\.shp$";
}

}  // namespace

NamePattern::NamePattern(std::unique_ptr<re2::RE2> regex) : regex_(std::move(regex)) {}
NamePattern::NamePattern(NamePattern&&) noexcept = default;
NamePattern& NamePattern::operator=(NamePattern&&) noexcept = default;
NamePattern::~NamePattern() = default;

// A pattern that does not compile becomes an error here, so a NamePattern returned from this
// method holds a usable regex.
WorkflowResult<NamePattern> NamePattern::compile(const std::string& pattern) {
  auto regex = std::make_unique<RE2>(pattern, pattern_options());
  if (!regex->ok()) return std::unexpected(invalid_pattern(pattern, regex->error()));
  return NamePattern(std::move(regex));
}

bool NamePattern::matches(std::string_view name) const {
  // The match may start anywhere in the name; anchoring is left to the pattern's own ^ and $.
  return RE2::PartialMatch(re2::StringPiece(name.data(), name.size()), *regex_);
}

// No match gives nullopt. A match gives the group's text, or an empty string when the pattern has
// no such group or the group took no part in the match.
std::optional<std::string> NamePattern::named_group(std::string_view name,
                                                    const std::string& group) const {
  const auto& groups = regex_->NamedCapturingGroups();
  const auto found = groups.find(group);
  // Capturing groups are numbered from 1, so 0 is free to mean that the group does not exist.
  const int index = found == groups.end() ? 0 : found->second;
  // Submatch 0 is the whole match; the group's own text sits at its index.
  std::vector<re2::StringPiece> submatches(static_cast<std::size_t>(index) + 1);
  const re2::StringPiece text(name.data(), name.size());
  if (!regex_->Match(text, 0, text.size(), RE2::UNANCHORED, submatches.data(),
                     static_cast<int>(submatches.size()))) {
    return std::nullopt;
  }
  if (index == 0) return std::string();
  const re2::StringPiece& captured = submatches.back();
  return captured.data() == nullptr ? std::string() : std::string(captured.data(), captured.size());
}

NamePattern shapefile_pattern() {
  // A fixed pattern: it always compiles.
  return *NamePattern::compile("\\.shp$");
}

// The name group is greedy: with an empty prefix and the suffix "_v.*", the file a_v1_v2.shp gives
// the name a_v1.
WorkflowResult<NamePattern> location_pattern(const std::string& prefix, const std::string& suffix) {
  return NamePattern::compile("^" + prefix + "(?P<" + kProfileNameGroup + ">.*)" + suffix +
                              "\\.shp$");
}

// Names, patterns, set entries and singles share one index, so a matching pattern's index is also
// that of its profile name.
struct KindPatterns::Compiled {
  std::vector<std::string> names;
  std::vector<std::string> patterns;
  std::optional<RE2::Set> set;
  // Used only when the combined matcher runs out of memory; compiled on first use.
  std::vector<std::unique_ptr<RE2>> singles;

  // Returns the lowest matching index, as the combined matcher does, so switching to it does not
  // change which profile wins. A pattern that fails to compile on its own is skipped.
  std::optional<std::size_t> first_match_one_by_one(std::string_view file_name) {
    if (singles.empty()) {
      for (const auto& pattern : patterns) {
        singles.push_back(std::make_unique<RE2>(pattern, pattern_options()));
      }
    }
    const re2::StringPiece text(file_name.data(), file_name.size());
    for (std::size_t index = 0; index < singles.size(); ++index) {
      if (singles[index]->ok() && RE2::PartialMatch(text, *singles[index])) return index;
    }
    return std::nullopt;
  }
};

// Compiled is complete only from here on in this file, and the unique_ptr needs that to destroy
// it, so these members are defined below it.
KindPatterns::KindPatterns(std::unique_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}
KindPatterns::KindPatterns(KindPatterns&&) noexcept = default;
KindPatterns& KindPatterns::operator=(KindPatterns&&) noexcept = default;
KindPatterns::~KindPatterns() = default;

WorkflowResult<KindPatterns> kind_file_regexes(const std::vector<std::string>& profile_names,
                                               const std::string& prefix,
                                               const std::string& suffix) {
  auto compiled = std::make_unique<KindPatterns::Compiled>();
  compiled->names = profile_names;
  RE2::Options options = pattern_options();
  options.set_max_mem(kSetMemoryBytes);
  RE2::Set set(options, RE2::UNANCHORED);
  for (const auto& name : profile_names) {
    std::string pattern = kind_pattern(prefix, name, suffix);
    std::string error;
    // Add returns the entry's index, counting from 0, or -1 for a bad pattern; one bad pattern
    // fails the whole list.
    if (set.Add(pattern, &error) < 0) return std::unexpected(invalid_pattern(pattern, error));
    compiled->patterns.push_back(std::move(pattern));
  }
  // A set must be compiled after its last Add and before its first Match. If that fails, the set
  // stays absent and first_match tries the patterns singly.
  if (!profile_names.empty() && set.Compile()) compiled->set.emplace(std::move(set));
  return KindPatterns(std::move(compiled));
}

// Not const: a call may drop the combined set and fill the single patterns, so concurrent calls on
// one object need outside locking.
std::optional<std::size_t> KindPatterns::first_match(std::string_view file_name) {
  auto& c = *compiled_;
  if (c.names.empty()) return std::nullopt;
  if (c.set) {
    std::vector<int> hits;
    RE2::Set::ErrorInfo info{RE2::Set::kNoError};
    if (c.set->Match(re2::StringPiece(file_name.data(), file_name.size()), &hits, &info)) {
      // The hits come in no promised order; the smallest index picks the earliest profile name, so
      // hits 4 and 1 give 1.
      return static_cast<std::size_t>(*std::ranges::min_element(hits));
    }
    // Match returns false both for no hit and for a failure; only the error kind tells them apart.
    if (info.kind == RE2::Set::kNoError) return std::nullopt;
    // Dropped for good, so later calls go straight to the single patterns instead of failing here
    // again.
    c.set.reset();
  }
  return c.first_match_one_by_one(file_name);
}

// The index should come from first_match on the same object; one past the end makes at() throw.
const std::string& KindPatterns::profile_name(std::size_t index) const {
  return compiled_->names.at(index);
}

}  // namespace quenby
