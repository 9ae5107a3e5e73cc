// Refused names kept as digests, and found again where a reference system gives a grid.
#include "kel_parsers/confinement/refused_grid_names.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace kel_parsers::confinement {
namespace {

// Whether a grid list's entry may start at `at`: where the list or the quoted text starts, after
// the comma before it, or after the "@" that makes the grid optional. The start of the entry,
// with its "@", when it may.
std::optional<std::size_t> entry_start(std::string_view text, std::size_t at) {
  const std::size_t begin = at > 0 && text[at - 1] == '@' ? at - 1 : at;
  if (begin > 0 && text[begin - 1] != ',' && text[begin - 1] != '=' && text[begin - 1] != '"') {
    return std::nullopt;
  }
  return begin;
}

// Whether an entry starting at `begin` belongs to a list of horizontal grids: a PROJ string's
// "nadgrids=" list, or a WKT PARAMETERFILE's value other than a geoid's.
bool in_grid_list(std::string_view text, std::size_t begin) {
  if (begin == 0) return false;
  const std::size_t list = text.find_last_of(" \t\r\n\"=", begin - 1);
  if (list == std::string_view::npos) return false;
  const std::string_view before = text.substr(0, list);
  if (text[list] == '=') return before.ends_with("nadgrids");
  if (text[list] != '"') return false;
  // A vertical grid ("Geoid (height correction) model file") is set up only to transform.
  constexpr std::string_view kParameter = "PARAMETERFILE[\"";
  const std::size_t parameter = before.rfind(kParameter);
  return parameter != std::string_view::npos &&
         before.find(']', parameter) == std::string_view::npos &&
         !before.substr(parameter + kParameter.size()).starts_with("Geoid");
}

// Whether an entry may end at `end`: the text's end, or a character that ends a list's entry.
bool entry_ends_at(std::string_view text, std::size_t end) {
  constexpr std::string_view kAfter = " \t\r\n\"',:])";
  return end == text.size() || kAfter.find(text[end]) != std::string_view::npos;
}

}  // namespace

std::size_t RefusedGridNames::DigestHash::operator()(const Digest& digest) const noexcept {
  std::size_t hash = 0;
  std::memcpy(&hash, digest.data(), sizeof hash);
  return hash;
}

RefusedGridNames::Digest RefusedGridNames::digest_of(std::string_view name) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> full{};
  unsigned int size = 0;
  Digest digest{};
  if (EVP_Digest(name.data(), name.size(), full.data(), &size, EVP_sha256(), nullptr) == 1) {
    std::copy_n(full.begin(), std::min<std::size_t>(size, digest.size()), digest.begin());
  }
  return digest;
}

void RefusedGridNames::add(std::string_view name) noexcept {
  try {
    const Digest digest = digest_of(name);
    const std::lock_guard lock(mutex_);
    if (orders_.try_emplace(digest, orders_.size()).second) {
      lengths_.insert(name.size());
      quick_.insert(std::hash<std::string_view>{}(name));
    }
    any_.store(true, std::memory_order_release);
  } catch (...) {
    // Out of memory: this refusal stands, only its remembering is lost.
  }
}

std::optional<std::string> RefusedGridNames::first_named_in(std::string_view definition) const {
  const std::lock_guard lock(mutex_);
  std::optional<std::string_view> first;
  std::uint64_t first_order = 0;
  for (std::size_t at = 1; at < definition.size(); ++at) {
    const std::optional<std::size_t> begin = entry_start(definition, at);
    if (!begin) continue;
    for (const std::size_t length : lengths_) {
      if (length > definition.size() - at) break;
      if (!entry_ends_at(definition, at + length)) continue;
      const std::string_view entry = definition.substr(at, length);
      // The cheap hash first: nearly every entry is no refused name.
      if (!quick_.contains(std::hash<std::string_view>{}(entry))) continue;
      const auto found = orders_.find(digest_of(entry));
      if (found == orders_.end() || (first && found->second >= first_order)) continue;
      if (!in_grid_list(definition, *begin)) continue;
      first = entry;
      first_order = found->second;
    }
  }
  if (!first) return std::nullopt;
  return std::string(*first);
}

}  // namespace kel_parsers::confinement
