// The line records of a GOCAD object and the loops that read them in batches from a buffer.
//
// Byte texts in records are views of the buffer they were parsed from and live as long as it.
// A loop returns the records of the text it could read completely and the rest from which to
// resume once more text has been appended, so a record is never split across two calls.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kel_parsers/gocad/lexer.hpp"

namespace kel_parsers::gocad {

// One property value of a vertex or atom: a number, or a non-empty text that is none.
struct GocadValue {
  std::variant<double, std::string_view> value;

  bool is_float() const { return value.index() == 0; }
  bool operator==(const GocadValue&) const = default;
};

enum class GocadPartKind : std::uint8_t { SubVSet = 0, ILine = 1, TFace = 2, TVolume = 3 };
std::string_view name_of(GocadPartKind kind);

namespace records {
struct Vertex {
  std::int64_t id = 0;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  std::vector<GocadValue> values;
  bool operator==(const Vertex&) const = default;
};
struct Tetrahedron {
  std::int64_t ids[4] = {};
  bool operator==(const Tetrahedron&) const = default;
};
struct Triangle {
  std::int64_t ids[3] = {};
  bool operator==(const Triangle&) const = default;
};
struct LineSegment {
  std::int64_t ids[2] = {};
  bool operator==(const LineSegment&) const = default;
};
struct Atom {
  std::int64_t id = 0;
  std::int64_t vertex_id = 0;
  std::vector<GocadValue> values;
  bool operator==(const Atom&) const = default;
};
struct PropertyRecord {
  std::int64_t id = 0;
  std::vector<GocadValue> values;
  bool operator==(const PropertyRecord&) const = default;
};
struct PropertyEntry {
  std::string_view name;
  std::vector<std::string_view> values;
  bool operator==(const PropertyEntry&) const = default;
};
// A named block of key: value lines; a later line with the same key replaces the earlier one.
struct PropertyMap {
  std::string_view name;
  std::map<std::string_view, std::string_view> entries;
  bool operator==(const PropertyMap&) const = default;
};
struct GeometryPart {
  GocadPartKind kind = GocadPartKind::SubVSet;
  bool operator==(const GeometryPart&) const = default;
};
struct Comment {
  std::string_view text;
  bool operator==(const Comment&) const = default;
};
struct Unknown {
  std::string_view line;
  bool operator==(const Unknown&) const = default;
};
struct End {
  bool operator==(const End&) const = default;
};
struct SplitFaceFields {
  std::string_view name;
  std::int64_t count = 0;
  std::string_view faces;  // the numeric lines after the keyword line, unparsed
  bool operator==(const SplitFaceFields&) const = default;
};
struct SplitFace : SplitFaceFields {
  bool operator==(const SplitFace&) const = default;
};
struct SidedSplitFace : SplitFaceFields {
  bool operator==(const SidedSplitFace&) const = default;
};
struct SplitNodeData {
  std::int64_t i = 0;
  std::int64_t j = 0;
  std::int64_t k = 0;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  std::int64_t node = 0;
  bool flags[8] = {};
  bool operator==(const SplitNodeData&) const = default;
};
struct IgnoredSplitNodes {
  bool operator==(const IgnoredSplitNodes&) const = default;
};
struct IgnoredSplitFaces {
  bool operator==(const IgnoredSplitFaces&) const = default;
};
}  // namespace records

// The seventeen kinds; the variant index is the kind's tag.
using GocadRecord =
    std::variant<records::Vertex, records::Tetrahedron, records::Triangle, records::LineSegment,
                 records::Atom, records::PropertyRecord, records::PropertyEntry,
                 records::PropertyMap, records::GeometryPart, records::Comment, records::Unknown,
                 records::End, records::SplitFace, records::SidedSplitFace, records::SplitNodeData,
                 records::IgnoredSplitNodes, records::IgnoredSplitFaces>;

inline std::size_t record_tag(const GocadRecord& record) {
  return record.index();
}

// The kind name followed by the fields, e.g. Triangle(1, 2, 3); used in messages.
std::string display_text(const GocadRecord& record);

// The values of the bytes, e.g. [110, 255]: how messages show texts that need not be UTF-8.
std::string byte_list(std::string_view bytes);

// The record parser of meshes, lines, point sets and grid headers.
ParseResult<GocadRecord> parse_gocad_record(std::string_view input);
// The record parser of stratigraphic-grid headers.
ParseResult<GocadRecord> parse_sgrid_header_record(std::string_view input);

// True when the input starts with "END" and at least one whitespace character; the whitespace
// that follows, empty lines included, belongs to it.
ParseResult<std::string_view> end_line(std::string_view input);

// Why a batch ended: its input was used up (more may follow), it reached the object's END
// line, or a record ended it (a part record, or the first geometry record of a header).
enum class BatchEnd : std::uint8_t { input_used, end_line, record };

// A batch of records and where to resume.
struct RecordBatch {
  std::string_view rest;
  std::vector<GocadRecord> records;
  BatchEnd end = BatchEnd::input_used;
};

// Header records for the header inspection, without comments, unknown lines and ignored
// records; the batch ends at the END line or at the first vertex, element or part record, which
// it leaves out. A line the grammar rejects is reported as a plain failure at its start.
std::expected<RecordBatch, ParseStop> collect_header_records(std::string_view input);

// Records for the import. With `stop_before_geometry` the batch ends in front of the first
// vertex or element record; every part record ends a batch as its last record.
std::expected<RecordBatch, ParseStop> read_record_batch(std::string_view input,
                                                        bool stop_before_geometry);

// The header records of a stratigraphic grid: named entries, the HEADER block, split faces and
// split nodes.
std::expected<RecordBatch, ParseStop> read_sgrid_header_records(std::string_view input);

}  // namespace kel_parsers::gocad
