// The test build's answers to probe requests.
#pragma once

#include <sys/types.h>

#include "reader_protocol.hpp"

namespace kel_parsers::resqml::hdf5_reader {

// Answers `ask` into `out`; `parent` is the importing process. Some actions end the reader or
// never return.
[[nodiscard]] Reply answer_probe(const ProbeAsk& ask, pid_t parent, BodyWriter& out);

}  // namespace kel_parsers::resqml::hdf5_reader
