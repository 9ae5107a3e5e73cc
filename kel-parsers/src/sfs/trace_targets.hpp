// The tracing targets of the SFS reader's modules.
#pragma once

#include <string_view>

namespace kel_parsers::sfs {

inline constexpr std::string_view kReaderTarget = "kel_parsers::sfs";
inline constexpr std::string_view kFactoryTarget = "kel_parsers::sfs::sfs_factory";

}  // namespace kel_parsers::sfs
