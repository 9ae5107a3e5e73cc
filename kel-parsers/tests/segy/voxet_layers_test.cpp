// The voxet's layers read band by band against reading each value alone, sample by sample in
// the voxet's order: the same values, the same missing values, the same first failure; and the
// file read once however small the bands.
#include "kel_parsers/segy/voxet_layers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "segy_files.hpp"

namespace kel_parsers::segy {
namespace {

using ::segy::SegyFile;

// One value of the voxet as text: its bits, "missing", or the failure that ends the reading.
using Outcome = std::string;

std::string text_of(const ::segy::SegyResult<std::optional<float>>& value) {
  if (!value) return "error: " + value.error().message();
  if (!*value) return "missing";
  return std::to_string(std::bit_cast<std::uint32_t>(**value));
}

LineRanges ranges_of(const SegyFile& segy) {
  const auto inlines = *segy.inline_extremes();
  const auto xlines = *segy.crossline_extremes();
  return {segy.traces()[inlines.first].inline_no, segy.traces()[inlines.second].inline_no,
          segy.traces()[xlines.first].crossline_no, segy.traces()[xlines.second].crossline_no};
}

// Every value up to and including the first failure, one sample read at a time.
std::vector<Outcome> read_one_by_one(const SegyFile& segy, const TraceTable& table,
                                     std::size_t samples, std::size_t step) {
  const bool variable = segy.bin_header().fixed_length_trace_flag == ::segy::FixedLengthTraces::No;
  std::vector<Outcome> outcomes;
  for (std::size_t k = 0; k < samples; k += step) {
    for (std::uint64_t il = 0; il < table.inline_count(); ++il) {
      for (std::uint64_t xl = 0; xl < table.xline_count(); ++xl) {
        const ::segy::Trace* trace = table.at(il, xl);
        if (trace == nullptr || (variable && k >= trace->no_samples)) {
          outcomes.push_back("missing");
          continue;
        }
        const auto sample = segy.trace_point(*trace, k);
        outcomes.push_back(text_of(sample ? ::segy::SegyResult<std::optional<float>>(*sample)
                                          : std::unexpected(sample.error())));
        if (!sample) return outcomes;
      }
    }
  }
  return outcomes;
}

std::vector<Outcome> read_in_bands(const SegyFile& segy, const TraceTable& table,
                                   std::size_t samples, std::size_t step, std::size_t band_bytes) {
  VoxetLayers layers(segy, table, samples, step, band_bytes);
  std::vector<Outcome> outcomes;
  outcomes.reserve(layers.layer_count() * table.position_count() + 1);
  for (std::size_t k = 0; k < layers.layer_count(); ++k) {
    layers.load_band_of(k);
    const VoxetLayers::Layer layer = layers.layer(k);
    for (std::uint64_t position = 0; position < layer.readable();) {
      const std::span<const float> run = layer.run_from(position);
      if (run.empty()) outcomes.push_back(text_of(std::optional<float>()));
      for (const float value : run) outcomes.push_back(text_of(value));
      position += std::max<std::size_t>(run.size(), 1);
    }
    if (layer.readable() < table.position_count()) {
      outcomes.push_back("error: " + layers.failure().text());
      return outcomes;
    }
  }
  return outcomes;
}

struct Case {
  std::string name;
  testing::SegyFixture fixture;
  ::segy::SegySettings settings;
  std::size_t step = 1;
};

std::vector<Case> cases() {
  std::vector<Case> all;
  const auto survey = [] {
    testing::SegyFixture fixture;
    fixture.file.traces = testing::survey(10, 6, 20, 7, 9);
    return fixture;
  };
  all.push_back({"full survey", survey(), {}});
  all.push_back({"every third sample", survey(), {}, 3});

  // Sorted traces are written to the band in tiles of neighbouring positions: several tiles, a
  // hole that ends one early, and layer counts that leave rows and layers over beyond fours.
  Case tiles{"several tiles of a sorted survey", {}, {}};
  tiles.fixture.file.traces = testing::survey(10, 12, 20, 16, 11);
  all.push_back(tiles);
  Case sorted_holes{"a sorted survey with holes", tiles.fixture, {}};
  sorted_holes.fixture.file.traces.erase(sorted_holes.fixture.file.traces.begin() + 130);
  sorted_holes.fixture.file.traces.erase(sorted_holes.fixture.file.traces.begin() + 70);
  all.push_back(std::move(sorted_holes));

  Case holes{"missing and repeated traces, shuffled", survey(), {}};
  auto& traces = holes.fixture.file.traces;
  traces.erase(traces.begin() + 5);
  traces.erase(traces.begin() + 17);
  traces[30].inline_no = traces[2].inline_no;  // repeats a pair: the later trace wins
  traces[30].crossline_no = traces[2].crossline_no;
  std::shuffle(traces.begin(), traces.end(), std::mt19937(7));
  all.push_back(std::move(holes));

  Case variable{"variable lengths", survey(), {}, 2};
  variable.fixture.file.fixed_length = false;
  for (std::size_t t = 0; t < variable.fixture.file.traces.size(); ++t) {
    variable.fixture.file.traces[t].samples.resize(1 + t % 9);
  }
  all.push_back(std::move(variable));

  // A sample count beyond a trace's own samples: the first of them that the voxet needs fails.
  Case beyond{"samples beyond a trace", survey(), {}};
  beyond.fixture.file.fixed_length = false;
  beyond.fixture.file.traces[23].samples.resize(4);
  beyond.fixture.file.traces[11].samples.resize(6);
  beyond.settings.set_override_dim_z(8);
  all.push_back(std::move(beyond));

  Case undecodable{"samples without a decoder", survey(), {}};
  undecodable.fixture.file.traces.erase(undecodable.fixture.file.traces.begin());
  undecodable.fixture.file.raw_format_code = 4;
  all.push_back(std::move(undecodable));

  // More positions than the trace table holds densely for nine traces.
  Case sparse{"far-apart line numbers", {}, {}};
  for (const std::int32_t il : {1, 2, 400}) {
    for (const std::int32_t xl : {5, 6, 300}) {
      testing::TraceSpec trace;
      trace.inline_no = il;
      trace.crossline_no = xl;
      trace.samples = {static_cast<double>(il), static_cast<double>(xl), 0.5};
      sparse.fixture.file.traces.push_back(trace);
    }
  }
  all.push_back(std::move(sparse));
  return all;
}

TEST(VoxetLayers, BandsOfAnySizeGiveWhatReadingEachValueAloneGives) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const SegyFile segy = testing::open_fixture(c.fixture, c.settings);
    const LineRanges lines = ranges_of(segy);
    const TraceTable table(segy, lines);
    const std::size_t samples =
        segy.bin_header().fixed_length_trace_flag == ::segy::FixedLengthTraces::Yes
            ? segy.bin_header().no_samples
            : 9;
    const auto expected = read_one_by_one(segy, table, samples, c.step);
    ASSERT_FALSE(expected.empty());
    const std::size_t layer_bytes = table.position_count() * sizeof(float);
    for (const std::size_t band_layers : {1, 2, 3, 5, 1000}) {
      SCOPED_TRACE(band_layers);
      EXPECT_EQ(read_in_bands(segy, table, samples, c.step, band_layers * layer_bytes), expected);
    }
  }
}

TEST(TraceTable, ATraceChosenForASharedNodeHoldsItWhereverItLiesInTheFile) {
  // Trace 0 and trace 4 share a pair; trace 4 comes last, and trace 0 is chosen.
  struct Shape {
    std::string name;
    std::int32_t far_line;  // the largest line numbers: far apart, the table is sparse
  };
  for (const Shape& shape : {Shape{"dense", 3}, Shape{"sparse", 300}}) {
    SCOPED_TRACE(shape.name);
    testing::SegyFixture fixture;
    fixture.file.traces = testing::survey(1, 2, 1, 2, 3);
    testing::TraceSpec repeat = fixture.file.traces[0];
    repeat.samples = {-1.0, -2.0, -3.0};
    fixture.file.traces.push_back(repeat);
    testing::TraceSpec far = fixture.file.traces[3];
    far.inline_no = shape.far_line;
    far.crossline_no = shape.far_line;
    fixture.file.traces.push_back(far);
    const SegyFile segy = testing::open_fixture(fixture);
    const LineRanges lines = ranges_of(segy);
    const std::array<const ::segy::Trace*, 1> holders{segy.trace(0)};
    EXPECT_EQ(TraceTable(segy, lines).at(0, 0), segy.trace(4));
    const TraceTable table(segy, lines, holders);
    EXPECT_EQ(table.at(0, 0), segy.trace(0));
    EXPECT_EQ(table.at(1, 1), segy.trace(3));
  }
}

TEST(TraceTable, TheLayersTakeTheSamplesOfTheTraceChosenForASharedNode) {
  testing::SegyFixture fixture;
  fixture.file.traces = testing::survey(1, 3, 1, 3, 3);
  testing::TraceSpec repeat = fixture.file.traces[4];
  repeat.samples = {-1.0, -2.0, -3.0};
  fixture.file.traces.push_back(repeat);
  const SegyFile segy = testing::open_fixture(fixture);
  const std::array<const ::segy::Trace*, 1> holders{segy.trace(4)};
  const TraceTable table(segy, ranges_of(segy), holders);
  const auto values = read_in_bands(segy, table, 3, 1, table.position_count() * sizeof(float));
  EXPECT_EQ(values, read_one_by_one(segy, table, 3, 1));
  EXPECT_EQ(values.at(4), text_of(std::optional<float>(4.0F)));
}

// A brick's slice of a band larger than one read of the temporary file: the reads end within a
// layer and within a run of neighbouring traces, and the next read takes up where they ended.
TEST(VoxetLayers, SlicesLargerThanOneReadOfTheTemporaryFile) {
  // 40 x 40 traces of 200 samples, sorted, with holes that end runs: bands of 1.2 MB take 187
  // layers, bricks 1,500 traces, so the first brick's slice of the first band is 280,500 values.
  testing::SegyFixture fixture;
  fixture.file.traces = testing::survey(10, 40, 20, 40, 200);
  for (const std::size_t hole : {1500, 900, 333, 7}) {
    fixture.file.traces.erase(fixture.file.traces.begin() + static_cast<std::ptrdiff_t>(hole));
  }
  const SegyFile segy = testing::open_fixture(fixture);
  const TraceTable table(segy, ranges_of(segy));
  const std::size_t whole = 200 * table.position_count() * sizeof(float);
  const auto in_memory = read_in_bands(segy, table, 200, 1, whole);
  ASSERT_EQ(in_memory.size(), 200 * table.position_count());
  EXPECT_EQ(read_in_bands(segy, table, 200, 1, 1'200'000), in_memory);
}

// The bytes held in memory, counting every byte read from them.
class CountingSource final : public ::segy::ByteSource {
 public:
  CountingSource(std::vector<std::byte> bytes, std::uint64_t& bytes_read)
      : bytes_(std::move(bytes)), bytes_read_(&bytes_read) {}

  std::uint64_t size() const noexcept override { return bytes_.size(); }
  std::expected<std::span<const std::byte>, std::error_code> read(
      std::uint64_t offset, std::size_t length, std::vector<std::byte>& scratch) const override {
    *bytes_read_ += length;
    return bytes_.read(offset, length, scratch);
  }

 private:
  ::segy::MemorySource bytes_;
  std::uint64_t* bytes_read_;
};

TEST(VoxetLayers, ReadTheFileOnceHoweverSmallTheBands) {
  // 40 layers: bands of one layer would take 40 passes over the file.
  testing::SegyFixture fixture;
  fixture.file.traces = testing::survey(10, 8, 20, 12, 40);
  const auto bytes = testing::write_fixture(fixture);
  std::uint64_t bytes_read = 0;
  auto segy = SegyFile::open(std::make_unique<CountingSource>(bytes, bytes_read), {});
  ASSERT_TRUE(segy.has_value()) << segy.error().message();
  const TraceTable table(*segy, ranges_of(*segy));
  const std::size_t layer_bytes = table.position_count() * sizeof(float);
  for (const std::size_t band_layers : {1, 7, 40}) {
    SCOPED_TRACE(band_layers);
    bytes_read = 0;
    const auto values = read_in_bands(*segy, table, 40, 1, band_layers * layer_bytes);
    EXPECT_EQ(values.size(), 40 * table.position_count());
    EXPECT_LE(bytes_read, bytes.size());
  }
}

// The read calls this process has made so far, as the system counts them.
std::uint64_t read_calls() {
  std::ifstream in("/proc/self/io");
  for (std::string key; in >> key;) {
    std::uint64_t value = 0;
    if (in >> value && key == "syscr:") return value;
  }
  return 0;
}

TEST(VoxetLayers, ReadTheTemporaryFileInProportionToTheVoxetHoweverThinTheBands) {
  // 10 x 12 traces of 40 samples from memory, so that every read call is one of the temporary
  // file's: a band of b layers makes bricks of 3 b traces.
  testing::SegyFixture fixture;
  fixture.file.traces = testing::survey(10, 10, 20, 12, 40);
  const SegyFile segy = testing::open_fixture(fixture);
  const TraceTable table(segy, ranges_of(segy));
  const std::size_t layer_bytes = table.position_count() * sizeof(float);
  struct Case {
    std::size_t band_layers;
    // A read of each brick for every eight layers, or for every band of more.
    std::uint64_t reads;
  };
  for (const Case c : {Case{1, 40 * 5}, Case{2, 20 * 5}, Case{3, 14 * 7}, Case{10, 4 * 4}}) {
    SCOPED_TRACE(c.band_layers);
    const std::uint64_t before = read_calls();
    const auto values = read_in_bands(segy, table, 40, 1, c.band_layers * layer_bytes);
    const std::uint64_t reads = read_calls() - before;
    EXPECT_EQ(values.size(), 40 * table.position_count());
    // The counter's own file takes a call or two.
    EXPECT_LE(reads, c.reads + 2);
  }
}

}  // namespace
}  // namespace kel_parsers::segy
