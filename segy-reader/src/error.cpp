// Display texts of SegyError.
#include "segy/error.hpp"

#include <fmt/format.h>

#include "float_text.hpp"

namespace segy {
namespace {

// Visitor with one overload for each error type. std::visit needs a match for each alternative of
// the variant, so a new error type does not compile until it has a text here.
struct Text {
  std::string operator()(const errors::TryFromSlice&) const {
    return "could not convert slice to array";
  }
  // The text was made where the error arose, as in decode_tape_label, and is passed on without a
  // prefix.
  std::string operator()(const errors::TryFromUtf8& e) const { return e.message; }
  // The wording comes from the error code's category, so it can differ between platforms.
  std::string operator()(const errors::StdIoError& e) const { return e.error.message(); }
  std::string operator()(const errors::BinHeaderLength& e) const {
    return fmt::format("Binary header length should be 400 but is {}", e.l);
  }
  // Settings positions outside the trace header end up here, with the text that field_at supplies.
  std::string operator()(const errors::SEGYSettingsError& e) const {
    return fmt::format("Error in settings: {}", e.msg);
  }
  std::string operator()(const errors::FileTooShort&) const {
    return "File is too short to be SEG-Y";
  }
  // Names the rejected value and the format it was read with, not the integer type it failed to
  // fit.
  std::string operator()(const errors::FloatConversion& e) const {
    return fmt::format("Could not convert {} to {}.", detail::display_float(e.value),
                       name(e.format));
  }
  std::string operator()(const errors::IncompleteTrace&) const {
    return "Last trace incomplete: File may be corrupt.";
  }
  std::string operator()(const errors::TraceNotFound& e) const {
    return fmt::format("Trace  no. {} not found.", e.i);
  }
  std::string operator()(const errors::TracePointOutOfBounds& e) const {
    return fmt::format("Error getting trace: Idx ({}) trace point is out of bounds.", e.idx);
  }
  std::string operator()(const errors::SEGYTooShort&) const {
    return "Mapped file is too short to be a SEG-Y file, or too many Extended Text Headers are "
           "counted";
  }
  // a is the size found and b the size required; swapping them would still compile.
  std::string operator()(const errors::ShortSEGY& e) const {
    return fmt::format(
        "Error getting trace: SEG-Y Mapping is too short (is {}-bytes, needs to be {}-bytes)", e.a,
        e.b);
  }
  // a is a length, while b is printed as a number of bits.
  std::string operator()(const errors::TraceDivisibility& e) const {
    return fmt::format(
        "Error getting trace: data binary length ({}) not divisible by datum length ({}-bit ({}))",
        e.a, e.b, name(e.format));
  }
  std::string operator()(const errors::TraceHeaderLength& e) const {
    return fmt::format("Trace header length should be 240 but is {}", e.l);
  }
  std::string operator()(const errors::BitConversionError& e) const {
    return fmt::format("Bit conversion failed: {}", e.msg);
  }
  // A tape label whose block size contains a letter reads "Invalid header: invalid digit found in
  // string".
  std::string operator()(const errors::InvalidHeader& e) const {
    return fmt::format("Invalid header: {}", e.msg);
  }
  std::string operator()(const errors::LongDataVector& e) const {
    return fmt::format("Data vector has {} points, but max length is 65535.", e.l_data);
  }
  // Shows both declared counts, so the reader can see which header disagrees with the data.
  std::string operator()(const errors::BadDataVector& e) const {
    return fmt::format(
        "Data length is {}, but was declared as {} (binary header) or {} (trace header).", e.l_data,
        e.l_bin, e.l_trace);
  }
  std::string operator()(const errors::ParseEnum& e) const {
    return fmt::format("Could not parse source ({}) to {}.", e.code, e.f);
  }
  std::string operator()(const errors::MapFile& e) const {
    return "Could not create file map: " + e.error.message();
  }
  std::string operator()(const errors::SerdeError& e) const { return e.message; }
};

}  // namespace

// Builds the text anew on each call from the stored alternative.
std::string SegyError::message() const {
  return std::visit(Text{}, error_);
}

// Only the two errors that wrap a std::error_code have a source; the rest give nullopt. The code
// is returned by value, so it stays usable after the SegyError is gone.
std::optional<std::error_code> SegyError::io_source() const noexcept {
  if (const auto* e = get_if<errors::StdIoError>()) return e->error;
  if (const auto* e = get_if<errors::MapFile>()) return e->error;
  return std::nullopt;
}

// For a SerdeError this is the same text as message(); a nullopt tells the caller that the error
// did not come from JSON.
std::optional<std::string> SegyError::json_source() const {
  if (const auto* e = get_if<errors::SerdeError>()) return e->message;
  return std::nullopt;
}

}  // namespace segy
