// The server's error record as users read it: the kind's debug form and the server's message,
// e.g. "Some(AccessDenied(AccessDenied)): Wrong project", or "None: ..." without a kind.
#pragma once

#include <optional>
#include <string>

#include "kel_server_error.pb.h"

namespace kel_network {

// The member's form, e.g. "GeometryVersionNotFound(GeometryVersionNotFound { version_id: 17 })",
// or nothing when the error names no kind.
[[nodiscard]] std::optional<std::string> fmt_error_kind(const proto::Error& error);

// "None", or "Some(" + the member's form + ")".
[[nodiscard]] std::string error_kind_text(const proto::Error& error);

// The debug form of the whole record: Error { message: "...", kind: ... }.
[[nodiscard]] std::string fmt_error(const proto::Error& error);

// The text users see for a reply that carried this error.
[[nodiscard]] std::string server_error_text(const proto::Error& error);

}  // namespace kel_network
