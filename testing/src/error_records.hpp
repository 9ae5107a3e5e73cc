// The server's error record (`proto::Error`) built from a kind's name, for injected faults and
// for the server's own refusals.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "kel_server_error.pb.h"
#include "kel_testing/scenario.hpp"

namespace kel_testing {

// Accepts the kind as the protocol's member name ("UnknownSrsFromat"), as the detail message's
// name ("UnknownSrsFormat") or as the field name ("unknown_srs_fromat").
[[nodiscard]] std::expected<proto::Error, std::string> make_error_record(
    const ErrorEnvelope& envelope);

// For kinds this server itself chooses; those names are known to exist.
proto::Error error_record(std::string_view kind, std::string message);

}  // namespace kel_testing
