// The error of every RESQML part reader: one display text, passed up unchanged.
#pragma once

#include <string>

namespace kel_parsers::resqml {

struct XmlReadError {
  std::string message;

  bool operator==(const XmlReadError&) const = default;
};

}  // namespace kel_parsers::resqml
