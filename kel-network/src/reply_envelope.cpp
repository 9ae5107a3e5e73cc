// Names of replies in the texts of failed calls.
#include "kel_network/reply_envelope.hpp"

#include <google/protobuf/descriptor.h>

namespace kel_network {

std::string qualified_type_name(const google::protobuf::Descriptor& descriptor) {
  std::string name = descriptor.full_name();
  std::string out;
  for (char c : name) {
    if (c == '.') {
      out += "::";
    } else {
      out += c;
    }
  }
  return out;
}

std::string missing_result_text(std::string_view reply_name) {
  return "Neither error nor resonse found for " + std::string(reply_name);
}

}  // namespace kel_network
