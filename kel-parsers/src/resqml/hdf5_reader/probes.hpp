// The test build's answers to probe requests.
#pragma once

#include "reader_protocol.hpp"

namespace kel_parsers::resqml::hdf5_reader {

// Answers `ask` into `out`; some actions end the reader or never return.
[[nodiscard]] Reply answer_probe(const ProbeAsk& ask, BodyWriter& out);

}  // namespace kel_parsers::resqml::hdf5_reader
