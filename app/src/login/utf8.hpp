// Checking that bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF), as TOML and JSON texts must be.
#pragma once

#include <string_view>

namespace quenby::utf8 {

[[nodiscard]] bool is_valid(std::string_view bytes);

}  // namespace quenby::utf8
