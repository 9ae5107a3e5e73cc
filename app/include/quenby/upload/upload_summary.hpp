// The upload's answer to the page: how many profiles were uploaded, how many there were, and
// why the others failed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quenby::upload {

struct UploadSummary {
  std::size_t uploaded = 0;
  std::size_t total = 0;
  // "<profile name>: <error text>", in profile order.
  std::vector<std::string> errors;
  bool operator==(const UploadSummary&) const = default;
};

// Compact JSON: [uploaded,total,["...",...]].
[[nodiscard]] std::string upload_summary_json(const UploadSummary& summary);

}  // namespace quenby::upload
