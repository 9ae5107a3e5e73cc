// Kinds are found by reflection over the error's oneof, so every kind of the protocol can be
// injected without a table that could fall out of step with it.
#include "error_records.hpp"

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/json_util.h>

#include <cctype>

namespace kel_testing {
namespace {

// Builds an error record from a kind's name, a message and an optional detail in JSON. The kind is
// looked up among the oneof's fields with underscores dropped and letters lowered, and the field
// found is then set through reflection. make_error_record reports an unknown kind or an unfitting
// detail as text, while error_record falls back to a record with the message alone.
std::string normalized(std::string_view name) {
  std::string text;
  for (const char c : name) {
    if (c != '_') text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

const google::protobuf::FieldDescriptor* kind_field(std::string_view kind) {
  const auto* oneof = proto::Error::descriptor()->FindOneofByName("kind");
  const auto wanted = normalized(kind);
  for (int i = 0; i < oneof->field_count(); ++i) {
    const auto* field = oneof->field(i);
    // The detail message's name may be spelled differently from the field's, so it is compared
    // too, exactly as written. message_type() is null for a scalar field, so every member of the
    // oneof has to be a message.
    if (normalized(field->name()) == wanted || field->message_type()->name() == kind) return field;
  }
  return nullptr;
}

}  // namespace

std::expected<proto::Error, std::string> make_error_record(const ErrorEnvelope& envelope) {
  proto::Error error;
  error.set_message(envelope.message);
  if (envelope.kind.empty()) {
    if (!envelope.detail_json.empty()) return std::unexpected("a detail needs a kind");
    return error;
  }
  const auto* field = kind_field(envelope.kind);
  if (field == nullptr) {
    return std::unexpected(fmt::format("\"{}\" is no kind of the server's error", envelope.kind));
  }
  // This call alone selects the kind in the oneof, so a kind without a detail still shows in the
  // record.
  auto* detail = error.GetReflection()->MutableMessage(&error, field);
  if (!envelope.detail_json.empty()) {
    const auto status = google::protobuf::util::JsonStringToMessage(envelope.detail_json, detail);
    if (!status.ok()) {
      return std::unexpected(fmt::format("the detail of {} does not fit: {}", envelope.kind,
                                         status.message().as_string()));
    }
  }
  return error;
}

proto::Error error_record(std::string_view kind, std::string message) {
  // The message is copied here because the fallback below may still need it.
  auto error = make_error_record(ErrorEnvelope{std::string(kind), message, {}});
  if (error) return *std::move(error);
  proto::Error without_kind;
  without_kind.set_message(std::move(message));
  return without_kind;
}

}  // namespace kel_testing
