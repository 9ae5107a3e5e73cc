// The GOCAD record grammar: one parser per line kind, the two record parsers and the loops.
#include "kel_parsers/gocad/records.hpp"

#include <algorithm>
#include <array>

namespace kel_parsers::gocad {
namespace {

using namespace records;

// Evaluates a step; leaves the function with its stop, or binds its result.
#define GOCAD_TRY(result, step) \
  auto result = (step);         \
  if (!result) return std::unexpected(std::move(result.error()));

// The longest run of bytes in `allowed`; incomplete when it reaches the end of the input.
ParseResult<std::string_view> run_of(std::string_view in, std::string_view allowed) {
  // A first byte outside `allowed` gives an empty run, which is a success. Callers that need at
  // least one byte must check for it themselves.
  const std::size_t end = in.find_first_not_of(allowed);
  if (end == std::string_view::npos) return std::unexpected(ParseStop::incomplete(1));
  return Parsed<std::string_view>{in.substr(end), in.substr(0, end)};
}

// Takes `step` as often as it succeeds and hands each value to `keep`; the input after the last
// success. A plain failure ends the run, an incomplete or fatal step is the run's outcome.
template <typename Step, typename Keep>
std::expected<std::string_view, ParseStop> repeat0(std::string_view in, Step step, Keep keep) {
  // The loop ends only because each success moves the input forward; a step that can succeed
  // without taking a byte would spin here.
  while (true) {
    auto next = step(in);
    if (!next) {
      // An incomplete step must not count as the end of the run, because the next chunk may hold
      // more of it.
      if (!next.error().is_failed()) return std::unexpected(next.error());
      return in;
    }
    keep(std::move(next->value));
    in = next->rest;
  }
}

// Drops what a repeated step read.
constexpr auto drop = [](auto&&) {};

// The first of the keywords that matches; a plain failure tries the next.
ParseResult<std::size_t> one_of(std::string_view in,
                                std::initializer_list<std::string_view> words) {
  // This first value is what an empty keyword list returns.
  ParseStop last = ParseStop::failed(in, FailureKind::Tag);
  std::size_t index = 0;
  for (const auto keyword : words) {
    auto matched = tag(in, keyword);
    if (matched) return Parsed<std::size_t>{matched->rest, index};
    // A keyword cut off by the end of the input stops the search, so no later word is chosen on
    // partial text.
    if (!matched.error().is_failed()) return std::unexpected(matched.error());
    last = matched.error();
    // The index is the word's position in the list. `part_line` casts it to an enum, so there the
    // order of the words matters.
    ++index;
  }
  return std::unexpected(last);
}

// A complete float, else a non-empty word. A fatal float stays fatal.
ParseResult<GocadValue> field_value(std::string_view in) {
  // The number is tried first, so a word is what remains when the float parser rejects the text
  // without a fatal stop.
  auto number = complete_float(in);
  if (number) return Parsed<GocadValue>{number->rest, GocadValue{number->value}};
  if (number.error().is_fatal()) return std::unexpected(number.error());
  GOCAD_TRY(text, word(in, false));
  return Parsed<GocadValue>{text->rest, GocadValue{text->value}};
}

// Field values separated by exactly one blank, over a line's value text; the list ends where
// the separator or the next value fails.
std::expected<std::vector<GocadValue>, ParseStop> field_values(std::string_view text) {
  std::vector<GocadValue> values;
  auto first = field_value(text);
  if (!first) {
    // Only a fatal stop is passed on. `text` is a line already cut out of the input, so no later
    // chunk can extend it, and a failed or incomplete first value means an empty list.
    if (first.error().is_fatal()) return std::unexpected(first.error());
    return values;
  }
  values.push_back(std::move(first->value));
  text = first->rest;
  while (!text.empty() && (text[0] == ' ' || text[0] == '\t')) {
    // One blank is skipped and the rest goes to `field_value` as it is. Text left over when the
    // loop ends is dropped, since the caller receives the values alone.
    auto next = field_value(text.substr(1));
    if (!next) {
      if (next.error().is_fatal()) return std::unexpected(next.error());
      break;
    }
    values.push_back(std::move(next->value));
    text = next->rest;
  }
  return values;
}

// Optional blanks and a line end: the close of most lines.
ParseResult<std::string_view> close_line(std::string_view in) {
  GOCAD_TRY(blanks, blanks0(in));
  return line_end(blanks->rest);
}

// Optional blanks, ignored text, line end: the tail of element lines.
ParseResult<std::string_view> ignored_tail(std::string_view in) {
  GOCAD_TRY(blanks, blanks0(in));
  GOCAD_TRY(text, rest_of_line(blanks->rest));
  return line_end(text->rest);
}

// Reads N integers one after another. No separator is taken here: `integer` gets the text right
// behind the previous number, blanks included. One failing number fails the whole group.
template <std::size_t N>
ParseResult<std::array<std::int64_t, N>> integers(std::string_view in) {
  std::array<std::int64_t, N> values{};
  for (auto& value : values) {
    GOCAD_TRY(number, integer(in));
    value = number->value;
    in = number->rest;
  }
  return Parsed<std::array<std::int64_t, N>>{in, values};
}

// Three times one or more blanks and a float.
ParseResult<std::array<double, 3>> coordinates(std::string_view in) {
  std::array<double, 3> xyz{};
  for (auto& value : xyz) {
    // At least one blank is required before each number, so coordinates cannot run into the id or
    // into each other.
    GOCAD_TRY(blanks, blanks1(in));
    GOCAD_TRY(number, streaming_float(blanks->rest));
    value = number->value;
    in = number->rest;
  }
  return Parsed<std::array<double, 3>>{in, xyz};
}

// Optional blanks, the value text up to the line end, the line end; the text read as values.
ParseResult<std::vector<GocadValue>> values_to_line_end(std::string_view in) {
  GOCAD_TRY(blanks, blanks0(in));
  GOCAD_TRY(text, rest_of_line(blanks->rest));
  // The line end is required before the values are read. A line cut off by the chunk border
  // therefore stops as incomplete instead of giving a shortened list of values.
  GOCAD_TRY(end, line_end(text->rest));
  auto values = field_values(text->value);
  if (!values) return std::unexpected(std::move(values.error()));
  return Parsed<std::vector<GocadValue>>{end->rest, std::move(*values)};
}

ParseResult<GocadRecord> vertex_line(std::string_view in) {
  GOCAD_TRY(keyword, one_of(in, {"VRTX", "PVRTX"}));
  GOCAD_TRY(id, integer(keyword->rest));
  GOCAD_TRY(xyz, coordinates(id->rest));
  GOCAD_TRY(values, values_to_line_end(xyz->rest));
  const auto [x, y, z] = xyz->value;
  return Parsed<GocadRecord>{values->rest, Vertex{id->value, x, y, z, std::move(values->value)}};
}

// Shared by the triangle, tetrahedron and segment lines. N must not exceed the size of
// `Record::ids`, because the copy writes N entries without a check. Text behind the ids is
// accepted and ignored.
template <typename Record, std::size_t N>
ParseResult<GocadRecord> element_line(std::string_view in, std::string_view keyword) {
  GOCAD_TRY(matched, tag(in, keyword));
  GOCAD_TRY(ids, integers<N>(matched->rest));
  GOCAD_TRY(tail, ignored_tail(ids->rest));
  Record record;
  std::copy(ids->value.begin(), ids->value.end(), record.ids);
  return Parsed<GocadRecord>{tail->rest, record};
}

// Recognises the line only to discard its numbers. The accepted set has no letters, so a line
// holding, say, `1e5` fails at the `e` and goes on to the later alternatives.
ParseResult<GocadRecord> mesh_split_line(std::string_view in) {
  GOCAD_TRY(keyword, tag(in, "SPLIT"));
  GOCAD_TRY(space, whitespace1(keyword->rest));
  GOCAD_TRY(numbers, run_of(space->rest, " \t+,-.0123456789"));
  GOCAD_TRY(end, line_end(numbers->rest));
  return Parsed<GocadRecord>{end->rest, IgnoredSplitNodes{}};
}

// The final run includes line ends, so it swallows all number lines that follow the keyword line
// and stops at the first other byte. Until that byte is in the buffer the block is incomplete.
ParseResult<std::string_view> mesh_face_set_block(std::string_view in) {
  GOCAD_TRY(keyword, one_of(in, {"FACE_SET", "SIDED_FACE_SET"}));
  GOCAD_TRY(blanks, blanks1(keyword->rest));
  GOCAD_TRY(face_name, name(blanks->rest, true));
  return run_of(face_name->rest, " \t\r\n+-0123456789");
}

// Adjacent blocks are merged into one ignored record. If a later block is incomplete, the whole
// group is, and it is parsed again from its first block once more input is there.
ParseResult<GocadRecord> mesh_face_sets(std::string_view in) {
  GOCAD_TRY(first, mesh_face_set_block(in));
  GOCAD_TRY(rest, repeat0(first->rest, mesh_face_set_block, drop));
  return Parsed<GocadRecord>{*rest, IgnoredSplitFaces{}};
}

ParseResult<GocadRecord> rec_line(std::string_view in) {
  GOCAD_TRY(keyword, tag(in, "REC"));
  GOCAD_TRY(id, integer(keyword->rest));
  // The second integer has to be present but is not stored.
  GOCAD_TRY(dropped, integer(id->rest));
  std::vector<GocadValue> values;
  std::string_view rest = dropped->rest;
  while (true) {
    GOCAD_TRY(blanks, blanks0(rest));
    auto number = streaming_float(blanks->rest);
    if (!number) {
      // With no value read yet, the failure rejects the line. After at least one value, a plain
      // failure only ends the list, and `close_line` then decides whether what remains is just
      // blanks and a line end.
      if (!number.error().is_failed() || values.empty()) return std::unexpected(number.error());
      break;
    }
    values.push_back(GocadValue{number->value});
    rest = number->rest;
  }
  // `rest` still stands before the blanks skipped in the last round, and `close_line` skips them
  // again.
  GOCAD_TRY(end, close_line(rest));
  return Parsed<GocadRecord>{end->rest, PropertyRecord{id->value, std::move(values)}};
}

// The two integers fill the first two fields of `Atom` in file order, and whatever follows becomes
// its values. `ATOM 9 4` gives 9, 4 and an empty list.
ParseResult<GocadRecord> atom_line(std::string_view in) {
  GOCAD_TRY(keyword, one_of(in, {"ATOM", "PATOM"}));
  GOCAD_TRY(ids, integers<2>(keyword->rest));
  GOCAD_TRY(values, values_to_line_end(ids->rest));
  return Parsed<GocadRecord>{values->rest,
                             Atom{ids->value[0], ids->value[1], std::move(values->value)}};
}

ParseResult<GocadRecord> part_line(std::string_view in) {
  GOCAD_TRY(keyword, one_of(in, {"SUBVSET", "ILINE", "TFACE", "TVOLUME"}));
  GOCAD_TRY(end, close_line(keyword->rest));
  // The cast relies on the keyword list having the same order as `GocadPartKind` and as the table
  // in `name_of`: `TFACE` is index 2 and so `TFace`. A new kind has to be added at the same
  // position in all three.
  return Parsed<GocadRecord>{end->rest, GeometryPart{static_cast<GocadPartKind>(keyword->value)}};
}

// Whitespace of any amount; incomplete when it reaches the end of the input.
ParseResult<std::string_view> whitespace0(std::string_view in) {
  const std::size_t end = in.find_first_not_of(" \t\r\n");
  if (end == std::string_view::npos) return std::unexpected(ParseStop::incomplete(1));
  return Parsed<std::string_view>{in.substr(end), in.substr(0, end)};
}

ParseResult<char> character(std::string_view in, char wanted) {
  if (in.empty()) return std::unexpected(ParseStop::incomplete(1));
  if (in[0] != wanted) return std::unexpected(ParseStop::failed(in, FailureKind::Char));
  return Parsed<char>{in.substr(1), wanted};
}

// One key: value line of a property-map block, with the line ends after it.
ParseResult<std::pair<std::string_view, std::string_view>> map_entry(std::string_view in) {
  GOCAD_TRY(space, whitespace0(in));
  // A key that contains characters `key_word` would stop at can be written in quotes.
  auto key =
      !space->rest.empty() && space->rest[0] == '"' ? quoted(space->rest) : key_word(space->rest);
  if (!key) return std::unexpected(key.error());
  GOCAD_TRY(before, blanks0(key->rest));
  GOCAD_TRY(colon, character(before->rest, ':'));
  GOCAD_TRY(after, blanks0(colon->rest));
  GOCAD_TRY(value, rest_of_line(after->rest));
  GOCAD_TRY(end, line_end(value->rest));
  // Empty lines after the entry are taken here, because `property_map` expects the closing brace
  // as the very first byte after the last entry.
  GOCAD_TRY(rest, repeat0(end->rest, line_end, drop));
  return Parsed<std::pair<std::string_view, std::string_view>>{*rest, {key->value, value->value}};
}

ParseResult<GocadRecord> property_map(std::string_view in) {
  GOCAD_TRY(block_name, name(in, true));
  // Looks for whichever comes first, a brace or a line end. For `HEADER {` the brace is found; for
  // an ordinary line the line end is, `character` then fails plainly and the entry parsers get
  // their turn. Text between the name and the brace is skipped.
  const std::size_t brace = block_name->rest.find_first_of("{\r\n");
  if (brace == std::string_view::npos) return std::unexpected(ParseStop::incomplete(1));
  GOCAD_TRY(open, character(block_name->rest.substr(brace), '{'));
  PropertyMap map{block_name->value, {}};
  // When a key occurs twice, the later value replaces the earlier one.
  const auto keep = [&](auto entry) { map.entries.insert_or_assign(entry.first, entry.second); };
  GOCAD_TRY(rest, repeat0(open->rest, map_entry, keep));
  // The block is one record: until its closing brace is in the buffer it stays incomplete and is
  // read again from its name.
  GOCAD_TRY(close, character(*rest, '}'));
  GOCAD_TRY(end, close_line(close->rest));
  return Parsed<GocadRecord>{end->rest, std::move(map)};
}

// A quoted text or a non-empty word.
ParseResult<std::string_view> entry_value(std::string_view in) {
  if (!in.empty() && in[0] == '"') return quoted(in);
  return word(in, false);
}

// Reads a name and one or more blank-separated values, each a word or a quoted text. `AXIS_N 10 20
// 5` gives the name `AXIS_N` with the texts 10, 20 and 5; they are not converted to numbers here.
ParseResult<GocadRecord> entry_with_values(std::string_view in) {
  GOCAD_TRY(blanks, blanks0(in));
  GOCAD_TRY(entry_name, name(blanks->rest, true));
  PropertyEntry entry{entry_name->value, {}};
  std::string_view rest = entry_name->rest;
  while (true) {
    auto space = blanks1(rest);
    if (!space) {
      if (!space.error().is_failed()) return std::unexpected(space.error());
      break;
    }
    auto value = entry_value(space->rest);
    if (!value) {
      if (!value.error().is_failed()) return std::unexpected(value.error());
      // `rest` still stands before the blanks, so blanks at the end of a line are left to
      // `close_line` and do not fail the entry.
      break;
    }
    entry.values.push_back(value->value);
    rest = value->rest;
  }
  // A name alone fails plainly here, which passes the line on to `bare_entry`.
  if (entry.values.empty()) return std::unexpected(ParseStop::failed(rest, FailureKind::Space));
  GOCAD_TRY(end, close_line(rest));
  return Parsed<GocadRecord>{end->rest, std::move(entry)};
}

ParseResult<GocadRecord> bare_entry(std::string_view in) {
  GOCAD_TRY(entry_name, name(in, true));
  // `END` is refused as a name so that the line reaches `end_record`, which comes later in the
  // list of alternatives.
  if (entry_name->value == "END") return std::unexpected(ParseStop::failed(in, FailureKind::Tag));
  GOCAD_TRY(end, close_line(entry_name->rest));
  return Parsed<GocadRecord>{end->rest, PropertyEntry{entry_name->value, {}}};
}

ParseResult<GocadRecord> comment_line(std::string_view in) {
  GOCAD_TRY(hash, tag(in, "#"));
  GOCAD_TRY(text, rest_of_line(hash->rest));
  GOCAD_TRY(end, line_end(text->rest));
  return Parsed<GocadRecord>{end->rest, Comment{text->value}};
}

ParseResult<GocadRecord> end_record(std::string_view in) {
  GOCAD_TRY(end, end_line(in));
  return Parsed<GocadRecord>{end->rest, End{}};
}

// The fallback at the end of both record parsers: it asks for nothing but text and a line end, so
// an unrecognised line becomes a record instead of an error.
ParseResult<GocadRecord> unknown_line(std::string_view in) {
  GOCAD_TRY(text, rest_of_line(in));
  GOCAD_TRY(end, line_end(text->rest));
  return Parsed<GocadRecord>{end->rest, Unknown{text->value}};
}

// Expects fifteen numbers in this order: three grid indices, three coordinates, a node number and
// eight flags. Fewer or more make the line fail.
ParseResult<GocadRecord> grid_split_line(std::string_view in) {
  GOCAD_TRY(keyword, tag(in, "SPLIT"));
  GOCAD_TRY(ijk, integers<3>(keyword->rest));
  GOCAD_TRY(xyz, coordinates(ijk->rest));
  GOCAD_TRY(node, integer(xyz->rest));
  GOCAD_TRY(flags, integers<8>(node->rest));
  GOCAD_TRY(end, close_line(flags->rest));
  SplitNodeData data{ijk->value[0], ijk->value[1], ijk->value[2], xyz->value[0],
                     xyz->value[1], xyz->value[2], node->value,   {}};
  // Any non-zero number sets the flag, so the flags `1 0 0 0 0 0 0 2` set the first and the last.
  for (std::size_t i = 0; i < 8; ++i) data.flags[i] = flags->value[i] != 0;
  return Parsed<GocadRecord>{end->rest, data};
}

ParseResult<GocadRecord> grid_face_set_block(std::string_view in) {
  auto sided = tag(in, "SIDED_");
  // A buffer that ends inside the prefix must wait for more. A plain failure just means that there
  // is no prefix, and the keyword is read from the start of the line.
  if (!sided && !sided.error().is_failed()) return std::unexpected(sided.error());
  GOCAD_TRY(keyword, tag(sided ? sided->rest : in, "FACE_SET"));
  GOCAD_TRY(before_name, blanks1(keyword->rest));
  GOCAD_TRY(face_name, name(before_name->rest, true));
  GOCAD_TRY(before_count, blanks1(face_name->rest));
  GOCAD_TRY(count_text, run_of(before_count->rest, "+-0123456789"));
  // The run takes signs and digits in any order and may even be empty, so this conversion decides
  // whether the count is valid.
  const auto count = parse_optional_integer(count_text->value);
  if (!count) return std::unexpected(ParseStop::failed(before_count->rest, FailureKind::MapRes));
  GOCAD_TRY(end, close_line(count_text->rest));
  // The face numbers are kept as raw text spanning several lines, and the count is not compared
  // with them here. The run needs one byte of the following record to end, so the whole set has to
  // fit in the buffer first.
  GOCAD_TRY(faces, run_of(end->rest, " \t\r\n+-0123456789"));
  SplitFaceFields fields{face_name->value, *count, faces->value};
  if (sided) return Parsed<GocadRecord>{faces->rest, SidedSplitFace{fields}};
  return Parsed<GocadRecord>{faces->rest, SplitFace{fields}};
}

using Alternative = ParseResult<GocadRecord> (*)(std::string_view);

// The first alternative that does not fail plainly decides; when all fail, the last failure.
ParseResult<GocadRecord> first_match(std::string_view in,
                                     std::initializer_list<Alternative> alternatives) {
  ParseStop last = ParseStop::failed(in, FailureKind::Fail);
  for (const Alternative alternative : alternatives) {
    auto result = alternative(in);
    // An incomplete result must end the search as well. For a map whose closing brace has not
    // arrived yet, `entry_with_values` would otherwise take the line `HEADER {` as an entry with
    // the value `{`.
    if (result || !result.error().is_failed()) return result;
    last = result.error();
  }
  return std::unexpected(last);
}

ParseResult<GocadRecord> triangle_line(std::string_view in) {
  return element_line<Triangle, 3>(in, "TRGL");
}
ParseResult<GocadRecord> tetrahedron_line(std::string_view in) {
  return element_line<Tetrahedron, 4>(in, "TETRA");
}
ParseResult<GocadRecord> segment_line(std::string_view in) {
  return element_line<LineSegment, 2>(in, "SEG");
}

// `Atom` is not in this list, so an atom line neither ends the header nor triggers
// `stop_before_geometry`.
bool is_geometry_record(const GocadRecord& record) {
  return std::holds_alternative<Vertex>(record) || std::holds_alternative<Tetrahedron>(record) ||
         std::holds_alternative<Triangle>(record) || std::holds_alternative<LineSegment>(record);
}

// Such an entry carries no information, and the batch loops leave it out of their results.
bool is_empty_entry(const GocadRecord& record) {
  const auto* entry = std::get_if<PropertyEntry>(&record);
  return entry != nullptr && entry->name.empty() && entry->values.empty();
}

struct LoopEnd {
  std::string_view rest;
  BatchEnd reason;
};

// The loops' common frame: an END line or the end of the input stops them, an incomplete
// record leaves the rest at its start. `on_record` returns false to end the batch and may move
// `next`, where the following batch starts.
template <typename Parser, typename OnRecord>
std::expected<LoopEnd, ParseStop> record_loop(std::string_view input, Parser parse,
                                              OnRecord on_record) {
  while (true) {
    // Checked before the parser so that `END` ends the batch without becoming a record. Any
    // failure of `end_line` is ignored here, and the parser then judges the same text.
    if (auto end = end_line(input)) return LoopEnd{end->rest, BatchEnd::end_line};
    if (input.empty()) return LoopEnd{input, BatchEnd::input_used};
    auto parsed = parse(input);
    if (!parsed) {
      // Running out of input is a normal end of a batch: the records gathered so far are returned,
      // and the unfinished one is parsed again from its first byte.
      if (parsed.error().is_incomplete()) return LoopEnd{input, BatchEnd::input_used};
      return std::unexpected(parsed.error());
    }
    // By default the following batch starts behind the record; the callback can set `next` back to
    // `input` to leave the record unread.
    std::string_view next = parsed->rest;
    if (!on_record(std::move(parsed->value), input, next)) return LoopEnd{next, BatchEnd::record};
    input = next;
  }
}

#undef GOCAD_TRY

}  // namespace

std::string_view name_of(GocadPartKind kind) {
  static constexpr std::array<std::string_view, 4> names = {"SubVSet", "ILine", "TFace", "TVolume"};
  // `kind` has to be one of the four listed values, as the index is not checked.
  return names[static_cast<std::size_t>(kind)];
}

// Whitespace must follow the keyword, so a longer word that begins with `END` does not match. The
// rest starts behind the whitespace as well.
ParseResult<std::string_view> end_line(std::string_view input) {
  auto keyword = tag(input, "END");
  if (!keyword) return std::unexpected(keyword.error());
  auto space = whitespace1(keyword->rest);
  if (!space) return std::unexpected(space.error());
  return Parsed<std::string_view>{space->rest, input.substr(0, 3)};
}

// The order carries meaning: specific keywords come before the general entry parsers, which would
// also accept many of those lines. `property_map` precedes `entry_with_values` for the same
// reason, and `unknown_line` has to stay last.
ParseResult<GocadRecord> parse_gocad_record(std::string_view input) {
  return first_match(
      input, {vertex_line, triangle_line, mesh_split_line, mesh_face_sets, rec_line, atom_line,
              tetrahedron_line, segment_line, part_line, property_map, entry_with_values,
              bare_entry, comment_line, end_record, unknown_line});
}

// Unlike in `parse_gocad_record`, split nodes and face sets are read in full here instead of being
// ignored. Vertex, triangle, tetrahedron and segment lines have no parser of their own and fall to
// the general ones.
ParseResult<GocadRecord> parse_sgrid_header_record(std::string_view input) {
  return first_match(
      input, {end_record, grid_split_line, grid_face_set_block, rec_line, atom_line, part_line,
              property_map, entry_with_values, bare_entry, comment_line, end_record, unknown_line});
}

std::expected<RecordBatch, ParseStop> collect_header_records(std::string_view input) {
  RecordBatch result;
  auto rest = record_loop(
      input,
      [](std::string_view in) {
        auto parsed = parse_gocad_record(in);
        // A rejected line is reported at its start, whatever the alternatives said.
        if (!parsed && !parsed.error().is_incomplete()) {
          return ParseResult<GocadRecord>(
              std::unexpected(ParseStop::failed(in, FailureKind::Fail)));
        }
        return parsed;
      },
      [&](GocadRecord&& record, std::string_view, std::string_view&) {
        // The record that ends the header is not stored, and `next` is left alone, so `rest`
        // starts behind it. `read_record_batch` instead can leave a geometry record unread.
        if (is_geometry_record(record) || std::holds_alternative<GeometryPart>(record) ||
            std::holds_alternative<End>(record)) {
          return false;
        }
        const bool dropped =
            std::holds_alternative<Comment>(record) || std::holds_alternative<Unknown>(record) ||
            std::holds_alternative<IgnoredSplitNodes>(record) ||
            std::holds_alternative<IgnoredSplitFaces>(record) || is_empty_entry(record);
        if (!dropped) result.records.push_back(std::move(record));
        return true;
      });
  if (!rest) return std::unexpected(rest.error());
  result.rest = rest->rest;
  result.end = rest->reason;
  return result;
}

std::expected<RecordBatch, ParseStop> read_record_batch(std::string_view input,
                                                        bool stop_before_geometry) {
  RecordBatch batch;
  auto rest =
      record_loop(input, parse_gocad_record,
                  [&](GocadRecord&& record, std::string_view start, std::string_view& next) {
                    if (stop_before_geometry && is_geometry_record(record)) {
                      // Moves the start of the next batch back to this record, so a later call
                      // without the flag reads it again.
                      next = start;
                      return false;
                    }
                    if (is_empty_entry(record)) return true;
                    // Has to be determined before the record is moved into the batch on the next
                    // line. A part record is kept and closes its batch, so a batch holds at most
                    // one, as its last record.
                    const bool part = std::holds_alternative<GeometryPart>(record);
                    batch.records.push_back(std::move(record));
                    return !part;
                  });
  if (!rest) return std::unexpected(rest.error());
  batch.rest = rest->rest;
  batch.end = rest->reason;
  return batch;
}

std::expected<RecordBatch, ParseStop> read_sgrid_header_records(std::string_view input) {
  RecordBatch batch;
  auto rest = record_loop(input, parse_sgrid_header_record,
                          [&](GocadRecord&& record, std::string_view, std::string_view&) {
                            if (std::holds_alternative<End>(record)) return false;
                            bool keep = false;
                            if (const auto* entry = std::get_if<PropertyEntry>(&record)) {
                              keep = !entry->name.empty() || !entry->values.empty();
                            } else if (const auto* map = std::get_if<PropertyMap>(&record)) {
                              // Of the property maps only `HEADER` is kept; others are read and
                              // dropped.
                              keep = map->name == "HEADER";
                            } else {
                              // Whatever is not listed here, such as comments, atoms and part
                              // lines, is skipped without ending the batch.
                              keep = std::holds_alternative<SplitFace>(record) ||
                                     std::holds_alternative<SidedSplitFace>(record) ||
                                     std::holds_alternative<SplitNodeData>(record);
                            }
                            if (keep) batch.records.push_back(std::move(record));
                            return true;
                          });
  if (!rest) return std::unexpected(rest.error());
  batch.rest = rest->rest;
  batch.end = rest->reason;
  return batch;
}

}  // namespace kel_parsers::gocad
