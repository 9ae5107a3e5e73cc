// SegyError: the error of every operation of the SEG-Y reader, with its display texts.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "segy/codes.hpp"

namespace segy {

// One struct per kind of failure; the fields are what the display text shows.
namespace errors {
struct TryFromSlice {};
struct TryFromUtf8 {
  std::string message;
};
struct StdIoError {
  std::error_code error;
};
struct BinHeaderLength {
  std::size_t l;
};
struct SEGYSettingsError {
  std::string msg;
};
struct FileTooShort {};
struct FloatConversion {
  float value;
  SampleFormatCode format;
};
struct IncompleteTrace {};
struct TraceNotFound {
  std::size_t i;
};
struct TracePointOutOfBounds {
  std::size_t idx;
};
struct SEGYTooShort {};
struct ShortSEGY {
  std::uint64_t a;
  std::uint64_t b;
};
struct TraceDivisibility {
  std::uint64_t a;
  std::size_t b;
  SampleFormatCode format;
};
struct TraceHeaderLength {
  std::size_t l;
};
struct BitConversionError {
  std::string msg;
};
struct InvalidHeader {
  std::string msg;
};
struct LongDataVector {
  std::size_t l_data;
};
struct BadDataVector {
  std::uint16_t l_data;
  std::uint16_t l_bin;
  std::uint16_t l_trace;
};
struct ParseEnum {
  std::string f;
  std::uint16_t code;
};
struct MapFile {
  std::error_code error;
};
struct SerdeError {
  std::string message;
};
}  // namespace errors

class [[nodiscard]] SegyError {
 public:
  using Variant =
      std::variant<errors::TryFromSlice, errors::TryFromUtf8, errors::StdIoError,
                   errors::BinHeaderLength, errors::SEGYSettingsError, errors::FileTooShort,
                   errors::FloatConversion, errors::IncompleteTrace, errors::TraceNotFound,
                   errors::TracePointOutOfBounds, errors::SEGYTooShort, errors::ShortSEGY,
                   errors::TraceDivisibility, errors::TraceHeaderLength, errors::BitConversionError,
                   errors::InvalidHeader, errors::LongDataVector, errors::BadDataVector,
                   errors::ParseEnum, errors::MapFile, errors::SerdeError>;

  template <class Kind>
  requires std::is_constructible_v<Variant, Kind> SegyError(Kind kind)
      : error_(std::move(kind)) {}  // NOLINT: errors convert implicitly

  const Variant& variant() const noexcept { return error_; }

  template <class Kind>
  bool is() const noexcept {
    return std::holds_alternative<Kind>(error_);
  }
  template <class Kind>
  const Kind* get_if() const noexcept {
    return std::get_if<Kind>(&error_);
  }

  // The display text.
  std::string message() const;

  // The underlying error, where there is one: the I/O error of `StdIoError` and `MapFile`,
  // the JSON writer's message of `SerdeError`.
  std::optional<std::error_code> io_source() const noexcept;
  std::optional<std::string> json_source() const;

 private:
  Variant error_;
};

// Found by argument-dependent lookup where a SegyError travels inside another error value.
inline std::string display_text(const SegyError& error) {
  return error.message();
}

template <class T>
using SegyResult = std::expected<T, SegyError>;

}  // namespace segy
