// The page's own origin and the rules that keep the web view inside it.
#pragma once

#include <string_view>

namespace quenby::page_origin {

inline constexpr std::string_view scheme = "quenby";
inline constexpr std::string_view origin = "quenby://app";
inline constexpr std::string_view document_uri = "quenby://app/index.html";

// True only for addresses inside the app's origin: "quenby://app/…".
[[nodiscard]] bool is_app_uri(std::string_view uri);

// The policy served with the document: the page's own files only, no frames, no
// network, no inline script, no plugins.
inline constexpr std::string_view content_security_policy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "font-src 'self'; connect-src 'none'; media-src 'none'; object-src 'none'; "
    "frame-src 'none'; child-src 'none'; worker-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

}  // namespace quenby::page_origin
