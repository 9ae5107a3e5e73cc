// The reader's end of its socket: the messages it sends the import, and the import's answers.
//
// A reader that cannot speak to its import has nothing left to do: every failure here ends it with
// kLostSocket, and a message that is not what the protocol says comes next with
// kMalformedRequest.
#pragma once

#include <google/protobuf/message_lite.h>

#include <string>
#include <vector>

#include "kel_parsers/lib/descriptor.hpp"
#include "wire/gis_protocol.hpp"

namespace kel_parsers::gis_reader {

// Sends one message with `body`.
void send_to_import(FromReader kind, const google::protobuf::MessageLite& body);
// Sends one message without a body, or with `body` as it is.
void send_to_import(FromReader kind);
void send_to_import(FromReader kind, std::string_view body);

// The body of the next message, which must be of `kind`, and the descriptors that came with it, at
// most kMostFilesGiven.
[[nodiscard]] std::string receive_from_import(ToReader kind, std::vector<Descriptor>& descriptors);

// Ends the reader with kMalformedRequest: the import sent what the protocol does not allow.
[[noreturn]] void end_malformed_request();

}  // namespace kel_parsers::gis_reader
