// The names PROJ was refused in a process, kept to find them again in a reference system's text.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kel_parsers::confinement {

// Every name added, however many a process meets: each is kept as a digest of fixed size with the
// order of its first refusal, a short hash and its length, so that the memory a name takes does
// not grow with the name and no name is left out.
class RefusedGridNames {
 public:
  void add(std::string_view name) noexcept;

  // True once a name was added.
  [[nodiscard]] bool any() const { return any_.load(std::memory_order_acquire); }

  // The first name added that `definition` (a PROJ string, WKT) gives as a horizontal grid: an
  // entry of a "nadgrids=" list, or a PARAMETERFILE other than a geoid's, with or without the "@"
  // of an optional grid. Spelled as the definition gives it.
  [[nodiscard]] std::optional<std::string> first_named_in(std::string_view definition) const;

 private:
  using Digest = std::array<std::uint8_t, 16>;
  struct DigestHash {
    std::size_t operator()(const Digest& digest) const noexcept;
  };
  static Digest digest_of(std::string_view name);

  mutable std::mutex mutex_;
  // The order of each name's first refusal, by the name's digest.
  std::unordered_map<Digest, std::uint64_t, DigestHash> orders_;
  std::set<std::size_t> lengths_;
  // The names' hashes of the standard library, which rule out nearly every other text quickly.
  std::unordered_set<std::size_t> quick_;
  std::atomic<bool> any_{false};
};

}  // namespace kel_parsers::confinement
