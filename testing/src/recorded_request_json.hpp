// Recorded calls as JSON lines, the form in which a server process hands them to its test.
// The authorization header is left out: a file is output, and secrets stay out of output.
#pragma once

#include <optional>
#include <string>

#include "kel_testing/recorded_request.hpp"

namespace kel_testing {

std::string to_json_line(const RecordedRequest& request);
std::optional<RecordedRequest> from_json_line(const std::string& line);

}  // namespace kel_testing
