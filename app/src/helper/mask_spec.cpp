// Reading the page's mask description and writing the mask command's answer.
#include "quenby/mask_spec.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <optional>

namespace quenby {
namespace {

// Reads the page's mask description into a ProfileMask and writes the scan's names and unmatched
// files back as JSON. A description is an array of three: a list of texts, then two attribute
// choices that are text or null. Every departure from that shape gives the same error, so a partly
// filled mask is not returned. The texts are taken by position, prefix before suffix for each
// kind, which makes this count the least that is needed.
constexpr std::size_t kMaskTextCount = 8;

WorkflowError bad_spec() {
  return WorkflowError{std::string(kBadMaskSpecText)};
}

// A string member or null; anything else is no attribute choice.
std::optional<std::optional<std::string>> optional_text(const nlohmann::json& value) {
  // The outer optional tells whether the value is acceptable, the inner one whether an attribute
  // was chosen: null gives a filled outer and an empty inner, while 5 gives an empty outer.
  if (value.is_null()) return std::optional<std::string>{};
  if (value.is_string()) return std::optional<std::string>(value.get<std::string>());
  return std::nullopt;
}

}  // namespace

WorkflowResult<ProfileMask> decode_mask(std::string_view text) {
  // Text that is not JSON yields a discarded value instead of an exception; that is no array, so
  // the next check refuses it.
  const auto spec = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!spec.is_array() || spec.size() != 3 || !spec[0].is_array()) {
    return std::unexpected(bad_spec());
  }
  const auto& texts = spec[0];
  // More texts than needed are accepted; the extra ones must be strings too but are otherwise
  // ignored.
  if (texts.size() < kMaskTextCount) return std::unexpected(bad_spec());
  for (const auto& entry : texts) {
    if (!entry.is_string()) return std::unexpected(bad_spec());
  }
  auto name_attribute = optional_text(spec[1]);
  auto exaggeration_attribute = optional_text(spec[2]);
  if (!name_attribute || !exaggeration_attribute) return std::unexpected(bad_spec());

  const auto text_at = [&](std::size_t index) { return texts[index].get<std::string>(); };
  return ProfileMask{
      .location_prefix = text_at(0),
      .location_suffix = text_at(1),
      .horizon_prefix = text_at(2),
      .horizon_suffix = text_at(3),
      .fault_prefix = text_at(4),
      .fault_suffix = text_at(5),
      .misc_prefix = text_at(6),
      .misc_suffix = text_at(7),
      .name_attribute = std::move(*name_attribute),
      .exaggeration_attribute_name = std::move(*exaggeration_attribute),
  };
}

std::string write_mask_result(const std::vector<std::string>& profile_names,
                              const std::vector<std::string>& unmatched_files) {
  // The explicit array matters: as a brace list, ["a","b"] and ["c","d"] would turn into the
  // object {"a":"b","c":"d"}.
  const nlohmann::json result = nlohmann::json::array({profile_names, unmatched_files});
  // Names read from attribute values may hold bytes that are not UTF-8; they are replaced
  // rather than failing the answer.
  return result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The misc texts are left out, so a mask with only those filled counts as not in use.
bool masks_in_use(const ProfileMask& mask) {
  const std::array texts = {&mask.location_prefix, &mask.location_suffix, &mask.horizon_prefix,
                            &mask.horizon_suffix,  &mask.fault_prefix,    &mask.fault_suffix};
  for (const auto* text : texts) {
    if (!text->empty()) return true;
  }
  return false;
}

}  // namespace quenby
