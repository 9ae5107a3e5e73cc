// One survey imported twice to the Kel test server, as a GOCAD voxet and as a SEG-Y cube: both
// must put the same nodes at the same places with the same values, whatever index numbering
// each format uses.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <kel_testing/temporary_directory.hpp>
#include <optional>
#include <string>
#include <vector>

#include "../server_fixture.hpp"
#include "file_request.hpp"
#include "kel_api/driver/file_import.hpp"
#include "segy_writer.hpp"

namespace kel3_api {
namespace {

// 4 crosslines (20 to 23) of 3 inlines (100 to 102), 5 samples a trace. The crossline step is
// (80, 60): 100 m; the inline step (-300, 400): 500 m, at right angles to it. Trace (crossline
// 20, inline 100) stands at (1000, 2000); the trace at (22, 101) is missing.
constexpr std::int32_t kFirstXline = 20;
constexpr std::int32_t kFirstInline = 100;
constexpr int kXlines = 4;
constexpr int kInlines = 3;
constexpr int kSamples = 5;
constexpr std::array<double, 3> kFirstNode = {1000, 2000, 0};
constexpr std::array<double, 3> kXlineStep = {80, 60, 0};
constexpr std::array<double, 3> kInlineStep = {-300, 400, 0};
constexpr int kMissingXline = 2;
constexpr int kMissingInline = 1;
constexpr float kNoData = -9999;

bool is_missing(int xline, int inline_no) {
  return xline == kMissingXline && inline_no == kMissingInline;
}

// Exact in a float, and different at every node.
float sample_at(int xline, int inline_no, int k) {
  return static_cast<float>(100 * inline_no + 10 * xline + k);
}

// Where the trace of crossline offset `xline` and inline offset `inline_no` stands.
std::array<double, 3> position(int xline, int inline_no) {
  return {kFirstNode[0] + xline * kXlineStep[0] + inline_no * kInlineStep[0],
          kFirstNode[1] + xline * kXlineStep[1] + inline_no * kInlineStep[1], 0};
}

segy::testing::Bytes survey_segy(std::uint16_t sample_interval) {
  segy::testing::FileSpec file;
  file.format = segy::SampleFormatCode::Float32;
  file.sample_interval = sample_interval;
  for (int il = 0; il < kInlines; ++il) {
    for (int xl = 0; xl < kXlines; ++xl) {
      if (is_missing(xl, il)) continue;
      segy::testing::TraceSpec trace;
      trace.inline_no = kFirstInline + il;
      trace.crossline_no = kFirstXline + xl;
      trace.x_ensemble = static_cast<std::int32_t>(position(xl, il)[0]);
      trace.y_ensemble = static_cast<std::int32_t>(position(xl, il)[1]);
      for (int k = 0; k < kSamples; ++k) trace.samples.push_back(sample_at(xl, il, k));
      file.traces.push_back(std::move(trace));
    }
  }
  return segy::testing::write_segy(file);
}

// GOCAD's node order: u fastest, then v, then w; big-endian floats.
segy::testing::Bytes voxet_values() {
  segy::testing::Bytes bytes(std::size_t{kXlines} * kInlines * kSamples * 4);
  std::size_t offset = 0;
  for (int k = 0; k < kSamples; ++k) {
    for (int il = 0; il < kInlines; ++il) {
      for (int xl = 0; xl < kXlines; ++xl) {
        segy::testing::put(bytes, offset, is_missing(xl, il) ? kNoData : sample_at(xl, il, k),
                           false);
        offset += 4;
      }
    }
  }
  return bytes;
}

std::string numbers(const std::array<double, 3>& values) {
  return fmt::format("{} {} {}", values[0], values[1], values[2]);
}

void write_file(const std::filesystem::path& path, const segy::testing::Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

struct Placement {
  std::array<double, 3> first_node;
  std::array<std::array<double, 3>, 3> steps;
  std::array<std::int64_t, 3> node_counts;
  std::array<std::int64_t, 3> lower_index;
};

std::array<double, 3> as_array(const proto::Point& p) {
  return {p.x(), p.y(), p.z()};
}

Placement placement_of(const proto::Header& voxet) {
  const auto& grid = voxet.grid_extras();
  const auto& lower = grid.bounds().lower();
  const auto& upper = grid.bounds().upper();
  Placement placement;
  placement.steps = {as_array(grid.orientation().du()), as_array(grid.orientation().dv()),
                     as_array(grid.orientation().dw())};
  placement.node_counts = {upper.u() - lower.u(), upper.v() - lower.v(), upper.w() - lower.w()};
  placement.lower_index = {lower.u(), lower.v(), lower.w()};
  const std::array<double, 3> index = {static_cast<double>(lower.u()),
                                       static_cast<double>(lower.v()),
                                       static_cast<double>(lower.w())};
  placement.first_node = as_array(voxet.origin());
  for (std::size_t axis = 0; axis < 3; ++axis) {
    for (std::size_t c = 0; c < 3; ++c) {
      placement.first_node[c] += index[axis] * placement.steps[axis][c];
    }
  }
  return placement;
}

class VoxetAgreement : public ::testing::Test {
 protected:
  void SetUp() override {
    auto client = testing::connect_demo(server_);
    ASSERT_TRUE(client.has_value()) << client.error().text();
    client_ = std::move(*client);
  }

  // The uploaded voxet part, or none after a failure the test has reported.
  std::optional<kel_testing::UploadedGeometry> upload(const std::string& file_name,
                                                      InputFormat format, std::int32_t z_axis) {
    auto request =
        testing::surface_file_request(folder_.path() / file_name, file_name, format, z_axis);
    request.entries = {std::int64_t{301}};
    if (format == InputFormat::SEGY) request.import_options.segy = SegyImportOptions{};
    const auto feature = kelr_create_feature(client_, request);
    EXPECT_TRUE(feature.has_value()) << file_name << ": " << feature.error().text();
    if (!feature) return std::nullopt;
    const auto uploads = server_.uploads();
    if (uploads.empty()) {
      ADD_FAILURE() << file_name << ": the server holds no upload";
      return std::nullopt;
    }
    EXPECT_EQ(uploads.back().id, feature->id);
    EXPECT_EQ(uploads.back().parts.size(), 1u);
    if (uploads.back().parts.size() != 1) return std::nullopt;
    EXPECT_EQ(uploads.back().parts[0].header.feature_type(), proto::Voxet);
    return uploads.back().parts[0];
  }

  kel_testing::TestServer server_ = testing::start_server(testing::demo_scenario());
  kel_testing::TemporaryDirectory folder_ = *kel_testing::TemporaryDirectory::create("agreement");
  ApiClient client_;
};

// The z axis of both files points down the samples: SEG-Y's samples lie below the survey, and
// GOCAD is told so either by ZPOSITIVE Depth with a downward-counting W or by ZPOSITIVE
// Elevation with a W that points down. The GOCAD file numbers its nodes from 0 over a unit
// range, the way GOCAD writes models, or by the line numbers, the way seismic cubes are
// exported; SEG-Y always numbers by the line numbers, so only in the second form are the index
// box and the header origin the same, while the nodes agree in both.
TEST_F(VoxetAgreement, GocadAndSegyPlaceTheSameSurveyNodeForNode) {
  struct Case {
    std::string label;
    std::int32_t z_axis;          // 1 spatial, 2 temporal
    std::uint16_t segy_interval;  // milliseconds x 1000 on a temporal axis, metres on a spatial
    double z_step;                // the world z step from one sample to the next
    bool depth_positive;          // the GOCAD file says ZPOSITIVE Depth, else Elevation
    bool line_numbered;           // the GOCAD nodes are indexed by the survey's line numbers
  };
  const Case cases[] = {
      {"time, depth-positive unit range", 2, 4000, -4, true, false},
      {"depth, elevation-positive line numbers", 1, 5, -5, false, true},
  };
  // Where crossline 0 and inline 0 would cross: (29400, -39200, 0).
  const std::array<double, 3> line_origin = position(-kFirstXline, -kFirstInline);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(folder_.path() / "survey.sgy", survey_segy(c.segy_interval));
    write_file(folder_.path() / "survey@@", voxet_values());
    // ZPOSITIVE Depth counts z downwards; a time axis is in milliseconds.
    const double gocad_w_step = c.depth_positive ? -c.z_step : c.z_step;
    const std::string gocad_z =
        std::string(c.depth_positive ? "ZPOSITIVE Depth\n" : "ZPOSITIVE Elevation\n") +
        (c.z_axis == 2 ? "AXIS_UNIT m m ms\n" : "");
    std::string axes;
    if (c.line_numbered) {
      // One step per line number; the first node lies at AXIS_O + AXIS_MIN along the axes.
      axes = "AXIS_O " + numbers(line_origin) + "\nAXIS_U " + numbers(kXlineStep) + "\nAXIS_V " +
             numbers(kInlineStep) + "\nAXIS_W " + numbers({0, 0, gocad_w_step}) + "\nAXIS_MIN " +
             numbers({kFirstXline, kFirstInline, 0}) + "\nAXIS_MAX " +
             numbers({kFirstXline + kXlines - 1, kFirstInline + kInlines - 1, kSamples - 1});
    } else {
      // AXIS_U to AXIS_W span the first to the last node.
      const auto span = [](const std::array<double, 3>& step, int nodes) {
        return std::array<double, 3>{step[0] * (nodes - 1), step[1] * (nodes - 1),
                                     step[2] * (nodes - 1)};
      };
      axes = "AXIS_O " + numbers(kFirstNode) + "\nAXIS_U " + numbers(span(kXlineStep, kXlines)) +
             "\nAXIS_V " + numbers(span(kInlineStep, kInlines)) + "\nAXIS_W " +
             numbers(span({0, 0, gocad_w_step}, kSamples)) + "\nAXIS_MIN 0 0 0\nAXIS_MAX 1 1 1";
    }
    std::ofstream(folder_.path() / "survey.vo")
        << "GOCAD Voxet 1\nHEADER {\nname:survey\n}\n"
        << gocad_z << axes << "\nAXIS_N " << kXlines << " " << kInlines << " " << kSamples
        << "\nPROPERTY 1 trace_data\nPROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\nPROP_FORMAT 1 RAW\n"
        << "PROP_NO_DATA_VALUE 1 " << kNoData << "\nPROP_FILE 1 survey@@\nEND\n";

    const auto gocad = upload("survey.vo", InputFormat::GOCAD, c.z_axis);
    const auto segy = upload("survey.sgy", InputFormat::SEGY, c.z_axis);
    ASSERT_TRUE(gocad && segy);

    std::vector<float> values;
    std::vector<bool> missing;
    for (int k = 0; k < kSamples; ++k) {
      for (int il = 0; il < kInlines; ++il) {
        for (int xl = 0; xl < kXlines; ++xl) {
          values.push_back(is_missing(xl, il) ? 0.0F : sample_at(xl, il, k));
          missing.push_back(is_missing(xl, il));
        }
      }
    }
    // Exact: every coordinate and step is a whole number.
    const std::array<std::int64_t, 3> counts = {kXlines, kInlines, kSamples};
    const std::array<std::array<double, 3>, 3> steps = {kXlineStep, kInlineStep,
                                                        std::array<double, 3>{0, 0, c.z_step}};
    for (const auto* uploaded : {&*gocad, &*segy}) {
      SCOPED_TRACE(uploaded == &*gocad ? "GOCAD" : "SEG-Y");
      const Placement placed = placement_of(uploaded->header);
      EXPECT_EQ(placed.first_node, kFirstNode);
      EXPECT_EQ(placed.steps, steps);
      EXPECT_EQ(placed.node_counts, counts);
      ASSERT_EQ(uploaded->properties.size(), 1u);
      const auto& floats = uploaded->properties[0].values.floats32();
      EXPECT_EQ(std::vector<float>(floats.floats().begin(), floats.floats().end()), values);
      EXPECT_EQ(std::vector<bool>(floats.missing().begin(), floats.missing().end()), missing);
    }
    // SEG-Y indexes its nodes by line number and sample, from an origin at index (0, 0, 0)
    // where no trace need stand.
    const std::array<std::int64_t, 3> line_numbers = {kFirstXline, kFirstInline, 0};
    EXPECT_EQ(placement_of(segy->header).lower_index, line_numbers);
    EXPECT_EQ(as_array(segy->header.origin()), line_origin);
    // A GOCAD file indexed from AXIS_MIN by whole steps gets the same index box and origin.
    const std::array<std::int64_t, 3> unit_range_index = {0, 0, 0};
    EXPECT_EQ(placement_of(gocad->header).lower_index,
              c.line_numbered ? line_numbers : unit_range_index);
    EXPECT_EQ(as_array(gocad->header.origin()), c.line_numbered ? line_origin : kFirstNode);
  }
}

}  // namespace
}  // namespace kel3_api
