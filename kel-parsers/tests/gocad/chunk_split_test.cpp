// The records and headers of a file do not depend on where its chunks end.
#include <gtest/gtest.h>

#include <cstring>

#include "kel_parsers/gocad/header.hpp"
#include "kel_parsers/gocad/record_stream.hpp"
#include "test_support.hpp"

namespace kel_parsers::gocad {
namespace {

// Fixtures: the real samples and small objects of the other types (CR LF endings included).
std::vector<std::string> fixtures() {
  std::vector<std::string> texts;
  for (const char* name : {"2triangles.ts", "ts-2props.ts", "points.vs"}) {
    texts.push_back(testing::read_text(testing::sample_folder() / name));
    // A sample that could not be read would otherwise leave the split loops with next to nothing
    // to compare.
    EXPECT_FALSE(texts.back().empty()) << name;
  }
  // Besides the line endings this covers number forms that a cut can fall into: an exponent, a
  // fraction without a leading digit and nan.
  texts.push_back(
      "GOCAD PLine 1\r\nHEADER {\r\nname: l\r\n}\r\nILINE\r\nVRTX 1 0 0 0\r\nVRTX 2 1e2 -.5 nan\r\n"
      "SEG 1 2\r\nEND\r\n");
  texts.push_back(
      "GOCAD LightTSolid 1\nHEADER {\nname: s\n}\nREC 1 2 0.5 7\nTVOLUME\nVRTX 1 0 0 0\nPATOM 2 1 "
      "x 1.5\n"
      "TETRA 1 1 1 1\nFACE_SET f 2\n1 2\n3 4\nSPLIT 1,2 3\n# a { comment\nEND\n");
  // Two objects in one text, the first closed by END with trailing blanks and empty lines after
  // it. The last END has no line break, so only the end of the input can complete it.
  texts.push_back(
      "GOCAD Voxet 1\nHEADER {\nname: v\n}\nAXIS_N 2 2 2\nPROPERTY 1 \"a b\"\nPROP_ESIZE 1 4\n"
      "END  \n\n\nGOCAD VSet 1\nHEADER {\nname: p\n}\nVRTX 1 2 3 4\nEND");
  return texts;
}

// Feeds the text in pieces that end at the cuts and takes out all records after each piece, as
// display texts. A failure becomes a last entry starting with "error: ". The cuts must ascend and
// stay within the text, since the unsigned length cut - from would wrap otherwise. For ten bytes,
// {4} gives pieces of four and six bytes.
std::vector<std::string> stream_records(std::string_view text, std::vector<std::size_t> cuts) {
  std::vector<std::string> out;
  RecordStream stream;
  // One call need not return all that is ready, so it repeats until the batch says its input is
  // used up. False means the stream failed and the caller must stop.
  const auto drain = [&] {
    while (true) {
      auto batch = stream.next_batch(false);
      if (!batch) {
        out.push_back("error: " + batch.error().text());
        return false;
      }
      for (const auto& record : batch->records) out.push_back(display_text(record));
      if (batch->end == BatchEnd::input_used) return true;
    }
  };
  std::size_t from = 0;
  cuts.push_back(text.size());
  for (const std::size_t cut : cuts) {
    EXPECT_TRUE(stream.append(text.substr(from, cut - from)).has_value());
    from = cut;
    if (!drain()) return out;
  }
  // Only now may the stream treat a record without a closing line break as complete, so it has to
  // be drained once more.
  stream.finish();
  while (!stream.exhausted()) {
    if (!drain()) break;
  }
  return out;
}

TEST(GocadChunkSplits, EverySplitGivesTheSameRecords) {
  for (const auto& text : fixtures()) {
    const auto whole = stream_records(text, {});
    ASSERT_GT(whole.size(), 3u);
    for (const auto& record : whole) EXPECT_FALSE(record.starts_with("error")) << record;
    // Both ends are included, which makes the first or the last piece empty. The ASSERT stops at
    // the first bad split, so the text is not printed for each one.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      ASSERT_EQ(stream_records(text, {cut}), whole) << "split at " << cut << " of\n" << text;
    }
    std::vector<std::size_t> every_byte;
    for (std::size_t cut = 1; cut < text.size(); ++cut) every_byte.push_back(cut);
    EXPECT_EQ(stream_records(text, every_byte), whole);
  }
}

TEST(GocadChunkSplits, ARecordThatManyChunksCutIsTheSameRecord) {
  // The lines of numbers all belong to the one FACE_SET record, which grows past 300,000 bytes,
  // and the comment line adds 200,000 more. With steps of 1,000 that is about 500 pieces, most of
  // them ending inside a record.
  std::string text = "VRTX 1 0 0 0\nFACE_SET f 2\n";
  while (text.size() < 300'000) text += "1 2 3 4 5 6 7 8\n";
  text += "TRGL 1 2 3\n# " + std::string(200'000, 'c') + "\nEND\n";
  const auto whole = stream_records(text, {});
  ASSERT_EQ(whole.size(), 4u);
  for (const std::size_t step : {1'000, 4'096, 65'536}) {
    std::vector<std::size_t> cuts;
    for (std::size_t cut = step; cut < text.size(); cut += step) cuts.push_back(cut);
    EXPECT_EQ(stream_records(text, cuts), whole) << step;
  }
}

// Text that ended inside a record is parsed again only once it has doubled, so a record that
// grows by a million reads is parsed some twenty times, not a million.
TEST(GocadReparseGate, ParsesAGrowingRecordLogarithmicallyOften) {
  constexpr std::size_t limit = std::size_t{1} << 30;
  ReparseGate gate(limit);
  int parses = 0;
  for (std::size_t pending = 1; pending <= 1'000'000; ++pending) {
    if (!gate.worth_parsing(pending, false)) continue;
    ++parses;
    // Zero records found with these bytes left over tells the gate that the text ended inside a
    // record. Parses at 1, 2, 4 and so on reach 524,288 with the twentieth, and the next would be
    // due at 1,048,576, past the loop's end.
    gate.parsed(0, pending);
  }
  EXPECT_LE(parses, 21);
  // Records found, the input's end and the longest record there may be each call for a parse.
  gate.parsed(10, 1'000'000);
  EXPECT_TRUE(gate.worth_parsing(1, false));
  gate.parsed(0, 1'000'000);
  EXPECT_FALSE(gate.worth_parsing(1'000'001, false));
  EXPECT_TRUE(gate.worth_parsing(1'000'001, true));
  // Five bytes more is far from double, so what makes this parse due is reaching the limit.
  gate.parsed(0, limit - 5);
  EXPECT_TRUE(gate.worth_parsing(limit, false));
}

TEST(GocadChunkSplits, TheLastRecordCompletesAtTheEndOfTheFile) {
  // The cut falls right after the keyword and no line break follows, so the record can complete
  // only when the input is finished. The open quote below stays incomplete even then.
  EXPECT_EQ(stream_records("TRGL 1 2 3", {4}), (std::vector<std::string>{"Triangle(1, 2, 3)"}));
  EXPECT_EQ(stream_records("NAME \"open", {}),
            (std::vector<std::string>{"error: The ifle is incomplete"}));
}

TEST(GocadChunkSplits, AFailureIsReportedWhereverTheSplitFalls) {
  const std::string text = "NAME a\nbad\rline\nnext\n";
  // Records of batches before the failing one may have been handed out already; the stream
  // always ends with the same error.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    EXPECT_EQ(stream_records(text, {cut}).back(),
              "error: invalid syntax: 'Parser with message Tag' ");
  }
}

TEST(GocadChunkSplits, StratigraphicGridHeadersToo) {
  const std::string text =
      "HEADER {\nname: g\n}\nPROP_ALIGNMENT CELLS\nSPLIT 1 2 3 4.5 5.5 6.5 7 0 1 0 0 2 0 0 0\r\n"
      "SIDED_FACE_SET f 2\n1 2\r\n3 4\nFACE_SET \"g h\" 1\n5\nEND\n";
  // Each chunk gets a single header batch and the stream is never finished, so the records must
  // come from complete text alone. A cut at the text's full size makes the second chunk empty,
  // which gives the reference result.
  const auto collect = [&](std::size_t cut) {
    RecordStream stream;
    std::vector<std::string> out;
    for (const auto chunk :
         {std::string_view(text).substr(0, cut), std::string_view(text).substr(cut)}) {
      EXPECT_TRUE(stream.append(chunk).has_value());
      auto batch = stream.next_sgrid_header_batch();
      EXPECT_TRUE(batch.has_value());
      for (const auto& record : batch->records) out.push_back(display_text(record));
    }
    return out;
  };
  const auto whole = collect(text.size());
  ASSERT_EQ(whole.size(), 5u);
  for (std::size_t cut = 0; cut <= text.size(); ++cut) EXPECT_EQ(collect(cut), whole) << cut;
}

// Hands out its bytes up to the split in one read and the rest afterwards.
class SplitSource final : public ByteSource {
 public:
  // The text is only viewed and must outlive the source. A split of 0 never limits a read, which
  // is how the reference run gets an unsplit source.
  SplitSource(std::string_view text, std::size_t split) : text_(text), split_(split) {}
  std::expected<std::size_t, kel_geometry::ErrorReport> read(std::span<std::byte> into) override {
    std::size_t end = text_.size();
    if (position_ < split_) end = split_;
    // With ten bytes, a split at 4 and room for eight, reads give 4, then 6, then 0, which is the
    // end of the input.
    const std::size_t count = std::min(into.size(), end - position_);
    std::memcpy(into.data(), text_.data() + position_, count);
    position_ += count;
    return count;
  }
  std::expected<void, kel_geometry::ErrorReport> seek(std::uint64_t offset) override {
    // Stopping at the end keeps end - position_ from wrapping in the next read. After a seek back
    // before the split, reads stop at the split again.
    position_ = std::min<std::size_t>(offset, text_.size());
    return {};
  }

 private:
  std::string_view text_;
  std::size_t split_;
  std::size_t position_ = 0;
};

TEST(GocadChunkSplits, HeaderInspectionIsTheSameForEverySplit) {
  for (const auto& text : fixtures()) {
    SplitSource unsplit(text, 0);
    const auto whole = inspect_headers(unsplit, GeometryKind::Undefined);
    ASSERT_TRUE(whole.has_value()) << whole.error().text();
    for (std::size_t split = 1; split < text.size(); ++split) {
      SplitSource source(text, split);
      const auto headers = inspect_headers(source, GeometryKind::Undefined);
      ASSERT_TRUE(headers.has_value()) << split << ": " << headers.error().text();
      EXPECT_EQ(*headers, *whole) << "split at " << split;
    }
  }
}

}  // namespace
}  // namespace kel_parsers::gocad
