// The service client an operation needs, taken from a connected handle.
#pragma once

#include "kel_api/api_client.hpp"

namespace kel3_api::client_helper {

template <class Operation>
[[nodiscard]] auto with_client(ApiClient& client, Operation operation)
    -> decltype(operation(std::declval<ApiClientInner&>())) {
  auto inner = get_client(client);
  if (!inner) return std::unexpected(std::move(inner.error()));
  return operation(**inner);
}

// Converts every entry of a reply list in order; the whole list or the first failure.
template <class Record, class Entries, class Convert>
[[nodiscard]] Result<std::vector<Record>> convert_list(Entries& entries, Convert convert) {
  std::vector<Record> records;
  records.reserve(static_cast<std::size_t>(entries.size()));
  for (auto& entry : entries) {
    Result<Record> record = convert(std::move(entry));
    if (!record) return std::unexpected(std::move(record.error()));
    records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace kel3_api::client_helper
