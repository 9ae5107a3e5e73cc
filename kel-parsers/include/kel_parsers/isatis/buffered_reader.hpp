// A byte reader with one byte of look-ahead over a reader's input, shared by the header lines
// and the CSV values that follow them, so that the file is read once, front to back.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/byte_source.hpp"

namespace kel_parsers::isatis {

class BufferedReader {
 public:
  static constexpr std::size_t buffer_size = 8192;

  explicit BufferedReader(std::unique_ptr<ByteSource> source);
  BufferedReader(BufferedReader&&) noexcept = default;
  BufferedReader& operator=(BufferedReader&&) noexcept = default;
  BufferedReader(const BufferedReader&) = delete;
  BufferedReader& operator=(const BufferedReader&) = delete;

  // The next byte, left unread; none at the end of the input.
  [[nodiscard]] std::expected<std::optional<char>, kel_geometry::ErrorReport> peek();
  // The next byte, consumed; none at the end of the input.
  [[nodiscard]] std::expected<std::optional<char>, kel_geometry::ErrorReport> next();
  // Appends the bytes up to and including the next line feed (or to the end of the input);
  // false when the input had ended before.
  [[nodiscard]] std::expected<bool, kel_geometry::ErrorReport> read_line(std::string& line);

 private:
  [[nodiscard]] std::expected<bool, kel_geometry::ErrorReport> fill();

  std::unique_ptr<ByteSource> source_;
  std::unique_ptr<std::array<char, buffer_size>> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace kel_parsers::isatis
