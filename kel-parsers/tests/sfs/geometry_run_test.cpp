// Whole SFS and SFSPLUS geometry files read into the in-memory collection: every geometry keyword,
// several geometries per file, blank text, the error texts, and reads that end anywhere.
#include "kel_parsers/sfs/geometry_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "kel_helper/tracing.hpp"
#include "kel_parsers/sfs/text_window.hpp"
#include "kel_parsers/sfs/window_loop.hpp"
#include "sfs_samples.hpp"

namespace kel_parsers::sfs {
namespace {

using namespace testing;

// Delivers the text in reads that end at `split`, and then at most `chunk` bytes each.
class SplitSource final : public ByteSource {
 public:
  // The text is borrowed, so the caller keeps the string alive while the source is in use. `split`
  // must lie within the text; 0 means no split, as position 0 is then already past it.
  SplitSource(std::string_view text, std::size_t split, std::size_t chunk = SIZE_MAX)
      : text_(text), split_(split), chunk_(chunk) {}

  // Copies as much as the nearest of four limits allows: the split or text end, the room in
  // `into`, and the chunk size. At the end of the text it returns 0 bytes, which is how the reader
  // learns that the file is over.
  std::expected<std::size_t, kel_geometry::ErrorReport> read(std::span<std::byte> into) override {
    std::size_t end = position_ < split_ ? split_ : text_.size();
    // The chunk is capped by the text length before it is added, because the default of SIZE_MAX
    // added to a position above 0 would wrap around to a small number and move the end backwards.
    end = std::min({end, position_ + into.size(), position_ + std::min(chunk_, text_.size())});
    const std::size_t n = end - position_;
    std::copy_n(reinterpret_cast<const std::byte*>(text_.data() + position_), n, into.begin());
    position_ = end;
    // Checked after the copy, so the read that reaches the limit fails as a whole and the caller
    // is not told of the bytes it copied.
    if (fail_after_ && position_ >= *fail_after_) {
      return std::unexpected(kel_geometry::ErrorReport::message("disk gone"));
    }
    return n;
  }
  std::expected<void, kel_geometry::ErrorReport> seek(std::uint64_t offset) override {
    // An offset past the end is clamped, so that the next read yields 0 bytes and `end -
    // position_` cannot wrap.
    position_ = std::min<std::size_t>(offset, text_.size());
    return {};
  }
  void fail_after(std::size_t bytes) { fail_after_ = bytes; }

 private:
  std::string_view text_;
  std::size_t split_;
  std::size_t chunk_;
  std::size_t position_ = 0;
  std::optional<std::size_t> fail_after_;
};

// Parts and error are compared together. A refused file therefore has to agree in the parts it had
// delivered before the error as well as in the text of the error.
struct Outcome {
  std::vector<ExpectedPart> parts;
  std::string error;  // empty on success
  bool operator==(const Outcome&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show both sides of a
// failed comparison part by part.
void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << "error \"" << outcome.error << "\", " << outcome.parts.size() << " parts:";
  for (const auto& part : outcome.parts) {
    *out << "\n  ";
    PrintTo(part, out);
  }
}

// Reads the text into a fresh collection, so that no parts carry over between calls. The parts are
// collected on failure too. The default mode is SfsPlus because plain Sfs refuses the net
// keywords.
Outcome read_text(std::string_view text, SfsParseMode mode = SfsParseMode::SfsPlus,
                  std::size_t split = 0) {
  kel_geometry::SubdividedGeometry collection(kel_geometry::GeometryDescription{}, {});
  SplitSource source(text, split);
  auto read = read_geometry(source, collection, mode);
  return {parts_of(collection), read ? "" : read.error().text()};
}

const Style kPretty{",\n    "};

TEST(SfsGeometryRun, ReadsEveryGeometryKeywordIntoItsPart) {
  for (const Sample& sample : geometry_samples(true, {})) {
    SCOPED_TRACE(sample.text);
    EXPECT_EQ(read_text(sample.text), (Outcome{sample.parts, ""}));
  }
}

TEST(SfsGeometryRun, ReadsSeveralGeometriesOfAPrettyPrintedFile) {
  // The separator mixes both line endings, and the next line adds blank text before the first and
  // after the last geometry, so every place between geometries where blanks may stand is covered.
  const Sample all = join(geometry_samples(true, kPretty), "\r\n\n");
  const Sample file{"\n \t" + all.text + "\n\n  \n", all.parts};
  EXPECT_EQ(read_text(file.text), (Outcome{file.parts, ""}));
  // Empty geometries between them add nothing and leave the dimension to the next head.
  const Sample with_empties =
      join({empty("point", false), point({1, 2, 3}, true), empty("tin", true),
            multipoint({{4, 5, 0}}, false), empty("geometrycollection", false),
            empty("trianglenet", true)});
  // This succeeds because the point and the multipoint each bring a part. A file holding nothing
  // but EMPTY geometries is refused with "No geometries were parsed in SFS parser.".
  EXPECT_EQ(read_text(with_empties.text), (Outcome{with_empties.parts, ""}));
}

// The closing paren may be the very last byte of the file: the parts must be the same with and
// without a final newline.
TEST(SfsGeometryRun, ASinglePointOrLineStringIsAWholeFile) {
  for (const Sample& sample : {point({7, 8, 9}, true), linestring(line_points(2, 1), false)}) {
    SCOPED_TRACE(sample.text);
    EXPECT_EQ(read_text(sample.text), (Outcome{sample.parts, ""}));
    EXPECT_EQ(read_text(sample.text + "\n"), (Outcome{sample.parts, ""}));
  }
  // Written without a byte between them, two line strings are two parts.
  const Sample two =
      join({linestring(line_points(2, 1), false), linestring(line_points(3, 5), false)}, "");
  EXPECT_EQ(read_text(two.text), (Outcome{two.parts, ""}));
}

// Two kinds of geometry alternate, and `i` goes into their points, so that a geometry lost,
// doubled or swapped at the end of a read shows up in the comparison of the parts.
TEST(SfsGeometryRun, ManyGeometriesSpanningManyReadsAreAllRead) {
  std::vector<Sample> samples;
  for (int i = 0; i < 5000; ++i) {
    samples.push_back(i % 2 == 0 ? multipoint(line_points(2, i), true)
                                 : multilinestring({line_points(3, i)}, false, kPretty));
  }
  const Sample file = join(samples, "\n\n");
  // Guards the test itself: a file that fitted into a few reads would pass without the window ever
  // having to move on through the text.
  ASSERT_GT(file.text.size(), 4 * TextWindow::read_size);
  // 4093 is no power of two, so its reads end at shifting places within the geometries. With 200
  // bytes the reader has to go on after many short reads, which must not be taken for the end of
  // the file.
  for (const std::size_t chunk : {std::size_t{65536}, std::size_t{4093}, std::size_t{200}}) {
    SCOPED_TRACE(chunk);
    kel_geometry::SubdividedGeometry collection(kel_geometry::GeometryDescription{}, {});
    SplitSource source(file.text, 0, chunk);
    const auto read = read_geometry(source, collection, SfsParseMode::Sfs);
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_EQ(parts_of(collection), file.parts);
  }
}

// A token cut by the end of a read must wait for its rest. If "4.5e1" is split after "4.5", taking
// the first piece as a finished number would give 4.5 instead of 45. Files that are refused are in
// the list too, since the error must not depend on the split either.
TEST(SfsGeometryRun, GivesTheSameResultForEverySplitIntoTwoReads) {
  const std::vector<std::string> files = {
      join(geometry_samples(true, kPretty)).text,
      "multipoint z ((1 2 3), (4.5e1 -5 INF))\npoint EMPTY\n linestring (1 2,3 4 )  \n",
      "trianglenet z ((0 0 0, 1 0 0, 0 1 0), 0 1 2 ,\n 2 1 0)tetrahedronnet EMPTY",
      "multilinestring ((1 2, 3 4), (5 6, 7 8)))",
      "polygon ((1 2, 3 4, 5 6, 7 8))\nmultipoint ((1 2)) garbage",
      "multilinestring ((1 2, 3 4)",
      "tin (((0 0, 1 0, 0 1, 0 0)), ((0 0 0, 1 0 0, 0 1 0, 0 0 0)))",
      "point (1 2))",
  };
  for (const std::string& text : files) {
    SCOPED_TRACE(text);
    const Outcome whole = read_text(text);
    // Split 0 is the whole read itself, so the loop starts at 1. "point (1 2))" has 12 bytes and
    // is split at 1 to 11; at 11 the second read brings just the surplus paren, which must still
    // be refused. ASSERT stops at the first split that differs.
    for (std::size_t split = 1; split < text.size(); ++split) {
      ASSERT_EQ(read_text(text, SfsParseMode::SfsPlus, split), whole) << "split at " << split;
    }
  }
}

// The error texts are compared exactly, odd spelling and spacing included, so a changed word in a
// message fails here.
TEST(SfsGeometryRun, ReportsEachRefusalWithItsText) {
  struct Case {
    std::string text;
    SfsParseMode mode;
    std::string error;
  };
  // 0xC3 starts a two-byte UTF-8 sequence whose second byte is missing here. At the end of the
  // file no more bytes can complete it, so it counts as invalid rather than as a reason to wait.
  const std::string cut_utf8 = "multipoint ((1 2))\n\xc3";
  // Keywords are case-sensitive, and two blanks before the paren are refused. Vertex indexes count
  // from 0: a triangle of two points has vertices 0 and 1, hence "Vertexindex 2 not found", and a
  // net of three points has no vertex 3. Messages naming "point z" or "3D point" also come for 2D
  // input. The binary text is built with an explicit length, because a plain literal would end at
  // its first zero byte.
  const Case cases[] = {
      {"polygon (1 2, 3 4, 5 6, 7 8)", SfsParseMode::Sfs,
       "parsing error - infinite loop catch (buffer has not consumed any bytes for too long)"},
      {"multilinestring ((1 2, 3 4)", SfsParseMode::Sfs,
       "parsing error - infinite loop catch (buffer has not consumed any bytes for too long)"},
      {"Multipoint ((1 2))", SfsParseMode::Sfs, "early End of Buffer or wrong fileformat"},
      {"multipoi", SfsParseMode::Sfs, "early End of Buffer or wrong fileformat"},
      {"point  (1 2)", SfsParseMode::Sfs, "wrong file format (after check_geometry)"},
      {"point EMP", SfsParseMode::Sfs, "wrong file format (after check_geometry)"},
      {"trianglenet z ((0 0 0, 1 0 0, 0 1 0), 0 1 2)", SfsParseMode::Sfs,
       "Trianglenet/Tetrahedronnet only supported in SFSP"},
      {"linestring z (1 2, 3 4)", SfsParseMode::Sfs,
       "neither 3D point nor EMPTY found in Linestring/SinglePoint"},
      {"linestring (1 2  )", SfsParseMode::Sfs,
       "neither 2D point nor EMPTY found in Linestring/SinglePoint"},
      {"linestring (1 2, 3 4", SfsParseMode::Sfs,
       "neither 2D point nor EMPTY found in Linestring/SinglePoint"},
      {"point (1 2  )", SfsParseMode::Sfs,
       "incorrect file format! point z is missing right paren after its 3D point"},
      {"multipoint z ((1 2 3 4))", SfsParseMode::Sfs,
       "incorrect file format! point z is missing right paren after its 3D point"},
      {"point (1 2))", SfsParseMode::Sfs,
       "Statestack empty but further data found! Too many closing delimiters in Parsed File?"},
      {"polyhedralsurface z (((0 0 0, 1 0 0, 0 1 0, 0 0 0)))", SfsParseMode::Sfs,
       "incorrect main_geometry_state or sub_geometry"},
      {"triangle ((1 2))", SfsParseMode::Sfs, "too few points to build a triangle"},
      {"triangle ((1 2, 3 4))", SfsParseMode::Sfs, "Vertexindex 2 not found"},
      {"polygon ((1 2, 3 4))", SfsParseMode::Sfs, "too few points to build a Tetrahedralsurface"},
      {"trianglenet z ((0 0 0, 1 0 0, 0 1 0), 0 1 3)", SfsParseMode::SfsPlus,
       "Vertexindex 3 not found"},
      {"tetrahedronnet z ((0 0 0, 1 0 0, 0 1 0, 0 0 1), 0 1 2)", SfsParseMode::SfsPlus,
       "incomplete or missing index"},
      {"trianglenet z ((0 0 0, 1 0 0, 0 1 0))", SfsParseMode::SfsPlus,
       "incomplete or missing index"},
      {"trianglenet ((0 0, 1 0, 0 1), 0 1 2)", SfsParseMode::SfsPlus,
       "2D not implemented for this type"},
      {"multipoint ((1 2))\nx", SfsParseMode::Sfs,
       "found unparsable non-space utf8 at end of file"},
      {"", SfsParseMode::Sfs, "No geometries were parsed in SFS parser."},
      {" \r\n\t", SfsParseMode::Sfs, "No geometries were parsed in SFS parser."},
      {"point EMPTY", SfsParseMode::Sfs, "No geometries were parsed in SFS parser."},
      {"polyhedralsurface ()", SfsParseMode::Sfs, "No geometries were parsed in SFS parser."},
      {"multilinestring ((1 2))", SfsParseMode::Sfs,
       "Parsed SFS file contains an empty geometry and will not be stored."},
      // Not only the last part counts.
      {"tin ()\nmultipoint ((1 2))", SfsParseMode::Sfs,
       "Parsed SFS file contains an empty geometry and will not be stored."},
      {"geometrycollection (point (1 2))", SfsParseMode::Sfs, "not implemented"},
      {"multipoint ((1 2))\n\xff", SfsParseMode::Sfs, "Invalid utf8"},
      {cut_utf8, SfsParseMode::Sfs, "Invalid utf8"},
      {std::string("\x00\x00\x27\x0a\x00\x00\x00\x00", 8) + "\xe8\x03", SfsParseMode::Sfs,
       "The file is a binary shapefile, which cannot be read as SFS text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_text(c.text, c.mode).error, c.error);
  }
}

// In full steps of 1000 bytes the thirtieth reaches byte 30000 and fails, in the middle of the
// multipoint. The sample has to be longer than that, or the limit is not reached. The source's own
// error must come out unchanged.
TEST(SfsGeometryRun, AFailingReadIsAnError) {
  const Sample sample = multipoint(line_points(2000, 0), true);
  kel_geometry::SubdividedGeometry collection(kel_geometry::GeometryDescription{}, {});
  SplitSource source(sample.text, 0, 1000);
  source.fail_after(30000);
  const auto read = read_geometry(source, collection, SfsParseMode::Sfs);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().text(), "disk gone");
}

TEST(SfsWindowLoop, ARunThatWantsTextAfterTheEndStopsWithTheGuardText) {
  // Neither run asks for more once the file has ended; the loop still ends if one did.
  struct Greedy {
    // Leaves the view as it is and asks for more each time, so the loop has to stop by its own
    // guard once the text is over.
    std::expected<RunProgress, kel_geometry::ErrorReport> advance(std::string_view&, bool) {
      return RunProgress::need_more;
    }
  };
  // The two texts differ in the blank before "(buffer". The loop must return the one it was given,
  // not a fixed text of its own.
  for (const std::string_view message :
       {std::string_view("parsing error - infinite loop catch (buffer has not consumed any bytes "
                         "for too long)"),
        std::string_view("parsing error - infinite loop catch(buffer has not consumed any bytes "
                         "for too long)")}) {
    SplitSource source("abc", 0);
    TextWindow window(source);
    Greedy run;
    const auto read = run_to_end(window, run, message);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().text(), message);
  }
}

TEST(SfsGeometryRun, AnnouncesEmptyHeads) {
  // The capture has to exist before the read, or the event would be missed.
  kel_helper::tracing::ScopedCapture capture;
  EXPECT_EQ(read_text("point EMPTY multipoint ((1 2))").error, "");
  const auto events = capture.events();
  // Other events may be captured as well, so target, level and message are all matched. The text
  // has one EMPTY head, and it must be announced once, not again on a later pass.
  EXPECT_EQ(std::ranges::count_if(events,
                                  [](const auto& e) {
                                    return e.target == "kel_parsers::sfs" &&
                                           e.level == kel_helper::tracing::Level::info &&
                                           e.message == "EMPTY set found";
                                  }),
            1);
}

}  // namespace
}  // namespace kel_parsers::sfs
