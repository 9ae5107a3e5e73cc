// JSON form of recorded calls; the request message travels as hexadecimal text.
#include "recorded_request_json.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "hex_text.hpp"

namespace kel_testing {

// Writes a recorded call as a single line of JSON and reads such a line back. Both directions use
// the same keys, so a key added or renamed in one function must change in the other, or reading
// rejects the line. The message bytes pass through hexadecimal because JSON strings cannot hold
// arbitrary bytes.
std::string to_json_line(const RecordedRequest& request) {
  nlohmann::json metadata = nlohmann::json::array();
  for (const auto& [key, value] : request.metadata) {
    // Each header becomes a two-element array instead of an object member, so repeated keys and
    // their order survive.
    if (key != "authorization") metadata.push_back({key, value});
  }
  // A status code of -1 marks a call that has none yet.
  const nlohmann::json line{{"method", method_name(request.method)},
                            {"metadata", std::move(metadata)},
                            {"peer", request.peer},
                            {"authorization_scheme", request.authorization_scheme},
                            {"message", to_hex(request.message)},
                            {"stream_messages", request.stream_messages},
                            {"user", request.user},
                            {"status_code", request.status_code.value_or(-1)},
                            {"status_message", request.status_message},
                            {"error_envelope", request.error_envelope},
                            {"cancelled", request.cancelled}};
  // Replacement of invalid UTF-8 keeps a hostile header from breaking the whole record file.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<RecordedRequest> from_json_line(const std::string& line) {
  // With exceptions switched off, malformed text gives a discarded value, tested on the next line.
  const auto json = nlohmann::json::parse(line, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  // at() throws on a missing key and get() on a wrong type. The handler below turns either into an
  // empty result, so no partly filled record gets out.
  try {
    RecordedRequest request;
    const auto method = method_from_name(json.at("method").get<std::string>());
    auto message = from_hex(json.at("message").get<std::string>());
    // An unknown method name or bad hexadecimal text rejects the whole line.
    if (!method || !message) return std::nullopt;
    request.method = *method;
    request.message = std::move(*message);
    for (const auto& pair : json.at("metadata")) {
      request.metadata.emplace_back(pair.at(0).get<std::string>(), pair.at(1).get<std::string>());
    }
    request.peer = json.at("peer").get<std::string>();
    request.authorization_scheme = json.at("authorization_scheme").get<std::string>();
    request.stream_messages = json.at("stream_messages").get<std::size_t>();
    request.user = json.at("user").get<std::string>();
    request.status_code = json.at("status_code").get<int>();
    request.status_message = json.at("status_message").get<std::string>();
    request.error_envelope = json.at("error_envelope").get<bool>();
    request.cancelled = json.at("cancelled").get<bool>();
    return request;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace kel_testing
