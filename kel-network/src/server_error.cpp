// Display forms of the server's error record.
#include "kel_network/server_error.hpp"

#include "kel_network/debug_form.hpp"

namespace kel_network {

// Finds the set member of the `kind` oneof by reflection, so a new kind needs no change here; the
// other texts build on this one or print the whole record.
std::optional<std::string> fmt_error_kind(const proto::Error& error) {
  const auto* oneof = proto::Error::descriptor()->FindOneofByName("kind");
  const auto* member = error.GetReflection()->GetOneofFieldDescriptor(error, oneof);
  if (member == nullptr) return std::nullopt;
  const auto& detail = error.GetReflection()->GetMessage(error, member);
  return member_name(member->name()) + "(" + debug_form(detail) + ")";
}

std::string error_kind_text(const proto::Error& error) {
  const auto kind = fmt_error_kind(error);
  return kind ? "Some(" + *kind + ")" : "None";
}

std::string fmt_error(const proto::Error& error) {
  return debug_form(error);
}

// An error with no kind and the message "full" reads "None: full".
std::string server_error_text(const proto::Error& error) {
  return error_kind_text(error) + ": " + error.message();
}

}  // namespace kel_network
