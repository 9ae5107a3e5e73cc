// The headers of a listing as the reader sends them: batches of plain little-endian fields, each
// reference system once a batch, written straight from the headers and read straight into them.
//
// A listing can hold millions of headers, which the reader makes as fast as GDAL reads the
// features: building a message object of each and then a header of each message took half again
// the listing's own time. A batch is:
//
//   u32 reference systems, each: i32 EPSG code, text PROJ string
//   u32 headers, each:
//     i64 object start, i64 object end, text name, u8 geometry kind, u8 z axis type,
//     u32 reference system (its entry, counted from 1; 0: none),
//     u8 colour present [f32 a, r, g, b], u8 UUID present [16 bytes],
//     u32 attributes, each: key (u8 kind; SEG-Y: u8 kind, u16 text header; custom: text),
//       u8 value case (AttributeValue's order) and its value, u8 declared value kind,
//     u32 properties, each: text name, u8 property type, u8 on cells
//
// where a text is a u32 byte count and its bytes, and a boolean a u8 of 0 or 1.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "kel_parsers/lib/file_header.hpp"
#include "wire/wire_values.hpp"

namespace kel_parsers::gis_reader {

class HeaderBatch {
 public:
  HeaderBatch();
  void add(const FileHeader& header);
  [[nodiscard]] bool empty() const { return headers_ == 0; }
  // The batch's bytes, as sent; the batch is ready to take new headers once cleared.
  [[nodiscard]] std::string bytes() const;
  // About as many bytes as bytes() gives, without making them.
  [[nodiscard]] std::size_t size() const { return body_.size() + systems_.size(); }
  void clear();

 private:
  std::string systems_;
  std::string body_;
  std::uint32_t system_count_ = 0;
  std::uint32_t headers_ = 0;
  // The last reference system written to the table, by its text.
  std::string last_proj4_;
  std::int32_t last_epsg_ = 0;
};

// The headers of the batch `bytes`, in order, appended to `headers`, and about the memory they
// hold, which may be many times their bytes; what no reader sends (a count past the bytes, a kind
// that is none, bytes left over) is Malformed, and then `headers` holds some of them.
[[nodiscard]] std::expected<std::size_t, Malformed> append_headers(
    std::string_view bytes, std::vector<FileHeader>& headers);

// About the memory `header` holds.
[[nodiscard]] std::size_t held_bytes(const FileHeader& header);

}  // namespace kel_parsers::gis_reader
