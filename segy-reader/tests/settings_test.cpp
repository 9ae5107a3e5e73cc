// Reading settings: defaults, limits, filters, validation and the JSON and debug texts.
#include "segy/settings.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace segy {
namespace {

// Checks SegySettings on its own, without opening a SEG-Y file. The text tests compare the JSON
// and debug output for default settings and for one shared object with its optional fields filled
// in, so field names, order and number formats are all fixed here. The remaining tests cover the
// trace limit, the line filters, the scaling override and validation. Setters take bad values
// without complaint; it is validate that reports them, so the validation cases first change a
// setting and then ask.
TEST(SegySettings, DefaultJsonListsEveryFieldInOrder) {
  EXPECT_EQ(SegySettings::defaults().to_json().value(),
            R"({"order_trace_by":"Default","override_to_le":null,"override_trace_format":null,)"
            R"("override_coordinate_format":null,"override_trace_id_code":null,)"
            R"("override_trace_depth_units":null,"override_coordinate_units":null,)"
            R"("override_coordinate_scaling":null,"inline_no_bidx":188,"crossline_no_bidx":192,)"
            R"("x_ensemble_bidx":180,"y_ensemble_bidx":184,"step_by":1,"inline_min_max":null,)"
            R"("crossline_min_max":null,"origin":null,"override_dim_x":null,"override_dim_y":null,)"
            R"("override_dim_z":null,"override_u":null,"override_v":null,)"
            R"("override_sample_interval":null})");
}

// Fills in the optional fields for the JSON and debug tests, which both spell out these values, so
// a change here has to be made there too. The four byte offsets keep their defaults and still
// appear in the JSON.
SegySettings everything_set() {
  SegySettings s;
  s.set_order_trace_by(OrderTraceBy::TraceNo);
  s.set_override_to_le(true);
  s.set_override_trace_format(SampleFormatCode::Float32);
  s.set_override_coordinate_format(SampleFormatCode::IbmFloat32);
  s.set_override_trace_id_code(TraceIdentifierCode::DepthDomainSeismic);
  s.set_override_trace_depth_units(MeasurementSystem::Feet);
  s.set_override_coordinate_units(MeasurementSystem::Meters);
  s.set_override_coordinate_scaling(-100);
  s.set_step_by(2);
  s.set_inline_min_max(SegySettings::MinMax{10, 20});
  s.set_crossline_min_max(SegySettings::MinMax{-5, 5});
  s.set_origin(SegySettings::Triple{1.0, 2.5, -3.0});
  s.set_override_dim_x(4);
  s.set_override_dim_y(5);
  s.set_override_dim_z(6);
  // One triple covers three number forms: a fraction, a whole number that must still show as 0.0,
  // and a large value whose exponent is written 1e+20 in JSON but 1e20 in the debug text.
  s.set_override_u(SegySettings::Triple{0.1, 0, 1e20});
  s.set_override_v(SegySettings::Triple{0, 1, 0});
  s.set_override_sample_interval(2.5);
  return s;
}

// Whole numbers in double fields keep a decimal point, as in 1.0, while integer fields such as the
// dimensions and line ranges do not. Ranges and triples become arrays.
TEST(SegySettings, JsonWritesSetFieldsInTheirShortestForm) {
  EXPECT_EQ(
      everything_set().to_json().value(),
      R"({"order_trace_by":"TraceNo","override_to_le":true,"override_trace_format":"Float32",)"
      R"("override_coordinate_format":"IbmFloat32",)"
      R"("override_trace_id_code":"DepthDomainSeismic","override_trace_depth_units":"Feet",)"
      R"("override_coordinate_units":"Meters","override_coordinate_scaling":-100,)"
      R"("inline_no_bidx":188,"crossline_no_bidx":192,"x_ensemble_bidx":180,)"
      R"("y_ensemble_bidx":184,"step_by":2,"inline_min_max":[10,20],)"
      R"("crossline_min_max":[-5,5],"origin":[1.0,2.5,-3.0],"override_dim_x":4,)"
      R"("override_dim_y":5,"override_dim_z":6,"override_u":[0.1,0.0,1e+20],)"
      R"("override_v":[0.0,1.0,0.0],"override_sample_interval":2.5})");
}

TEST(SegySettings, NonFiniteSampleIntervalIsWrittenAsNull) {
  SegySettings s;
  s.set_override_sample_interval(std::numeric_limits<double>::infinity());
  // JSON has no way to write infinity, so the output looks the same as for an interval that was
  // never set.
  EXPECT_NE(s.to_json()->find(R"("override_sample_interval":null)"), std::string::npos);
}

TEST(SegySettings, DebugTextNamesEveryField) {
  EXPECT_EQ(SegySettings::defaults().debug_text(),
            "SegySettings { order_trace_by: Default, override_to_le: None, override_trace_format: "
            "None, override_coordinate_format: None, override_trace_id_code: None, "
            "override_trace_depth_units: None, override_coordinate_units: None, "
            "override_coordinate_scaling: None, inline_no_bidx: 188, crossline_no_bidx: 192, "
            "x_ensemble_bidx: 180, y_ensemble_bidx: 184, step_by: 1, inline_min_max: None, "
            "crossline_min_max: None, origin: None, override_dim_x: None, override_dim_y: None, "
            "override_dim_z: None, override_u: None, override_v: None, override_sample_interval: "
            "None }");
  // For the filled object only excerpts are compared, since the full default text above already
  // fixes the names and order. Set values are wrapped in Some(...).
  const std::string text = everything_set().debug_text();
  EXPECT_NE(text.find("override_to_le: Some(true), override_trace_format: Some(Float32)"),
            std::string::npos);
  EXPECT_NE(text.find("inline_min_max: Some([10, 20])"), std::string::npos);
  EXPECT_NE(text.find("origin: Some([1.0, 2.5, -3.0])"), std::string::npos);
  EXPECT_NE(text.find("override_u: Some([0.1, 0.0, 1e20])"), std::string::npos);
  // The closing brace is part of the excerpt, which also ties this field to the end of the text.
  EXPECT_NE(text.find("override_sample_interval: Some(2.5) }"), std::string::npos);
}

TEST(SegySettings, MaxTracesNeedsBothDimensions) {
  SegySettings s;
  EXPECT_EQ(s.max_traces(), std::numeric_limits<std::uint64_t>::max());
  s.set_override_dim_x(4);
  // One dimension alone gives no limit; the largest 64-bit value stands for that.
  EXPECT_EQ(s.max_traces(), std::numeric_limits<std::uint64_t>::max());
  s.set_override_dim_y(5);
  EXPECT_EQ(s.max_traces(), 20u);
  s.set_override_dim_x(std::numeric_limits<std::int32_t>::max());
  s.set_override_dim_y(std::numeric_limits<std::int32_t>::max());
  // This is (2^31 - 1)^2. It does not fit in 32 bits, so the dimensions have to be widened before
  // they are multiplied.
  EXPECT_EQ(s.max_traces(), 4611686014132420609u);
}

TEST(SegySettings, LineRangesIncludeBothEnds) {
  SegySettings s;
  // With no ranges set, any pair of lines passes. The inline is the first argument and the
  // crossline the second.
  EXPECT_TRUE(s.in_line_ranges(-7, 123456));
  s.set_inline_min_max(SegySettings::MinMax{10, 20});
  EXPECT_TRUE(s.in_line_ranges(10, 0));
  EXPECT_TRUE(s.in_line_ranges(20, 0));
  EXPECT_FALSE(s.in_line_ranges(21, 0));
  // Equal ends select a single line. Both filters now apply together, so inline 15 passes with
  // crossline 3 and fails with crossline 4.
  s.set_crossline_min_max(SegySettings::MinMax{3, 3});
  EXPECT_TRUE(s.in_line_ranges(15, 3));
  EXPECT_FALSE(s.in_line_ranges(15, 4));
  // A reversed range matches nothing, because no line is both at least 20 and at most 10; the ends
  // are not swapped. Crossline 3 is still accepted, so the inline range alone causes the refusal.
  s.set_inline_min_max(SegySettings::MinMax{20, 10});
  EXPECT_FALSE(s.in_line_ranges(15, 3));
}

TEST(SegySettings, ScalingOverrideReadsAsDouble) {
  SegySettings s;
  EXPECT_FALSE(s.override_coordinate_scaling().has_value());
  s.set_override_coordinate_scaling(-100);
  // The integer is converted as it stands: -100 reads as -100.0, with the sign kept and no
  // division by 100 applied.
  EXPECT_EQ(s.override_coordinate_scaling(), -100.0);
}

TEST(SegySettings, ValidationRejectsWhatTheReaderCannotHonour) {
  struct Case {
    // The lambdas below capture nothing, so each converts to this plain function pointer.
    void (*change)(SegySettings&);
    std::string text;
  };
  // A 4-byte field in a 240-byte header can start at 240 - 4 = 236 at the latest. The largest
  // size_t is among the cases because adding 4 to it wraps round to 3, so a check written as
  // offset + 4 <= 240 would let it through.
  const Case cases[] = {
      {[](SegySettings& s) { s.set_inline_no_bidx(237); },
       "Error in settings: inline_no_bidx is 237, but a 4-byte field of the 240-byte trace "
       "header must start at byte 236 or earlier"},
      {[](SegySettings& s) { s.set_crossline_no_bidx(1000); },
       "Error in settings: crossline_no_bidx is 1000, but a 4-byte field of the 240-byte trace "
       "header must start at byte 236 or earlier"},
      {[](SegySettings& s) { s.set_x_ensemble_bidx(240); },
       "Error in settings: x_ensemble_bidx is 240, but a 4-byte field of the 240-byte trace "
       "header must start at byte 236 or earlier"},
      {[](SegySettings& s) { s.set_y_ensemble_bidx(std::numeric_limits<std::size_t>::max()); },
       "Error in settings: y_ensemble_bidx is 18446744073709551615, but a 4-byte field of the "
       "240-byte trace header must start at byte 236 or earlier"},
      {[](SegySettings& s) { s.set_step_by(0); }, "Error in settings: step_by must be at least 1"},
      {[](SegySettings& s) { s.set_override_dim_x(0); },
       "Error in settings: override_dim_x must be positive, but is 0"},
      {[](SegySettings& s) { s.set_override_dim_y(-3); },
       "Error in settings: override_dim_y must be positive, but is -3"},
      {[](SegySettings& s) { s.set_override_dim_z(-1); },
       "Error in settings: override_dim_z must lie between 0 and 65535, but is -1"},
      {[](SegySettings& s) { s.set_override_dim_z(65536); },
       "Error in settings: override_dim_z must lie between 0 and 65535, but is 65536"},
  };
  for (const auto& c : cases) {
    // Each case starts from fresh defaults, so the one changed field is the sole cause of the
    // error.
    SegySettings s;
    c.change(s);
    const auto result = s.validate();
    ASSERT_FALSE(result.has_value()) << c.text;
    // The error type is checked besides the text, because callers can tell errors apart by type.
    EXPECT_TRUE(result.error().is<errors::SEGYSettingsError>());
    EXPECT_EQ(result.error().message(), c.text);
  }
  // These are the accepted ends of the ranges: 236 is the last valid offset, and a z dimension of
  // 0 is allowed although x and y must be at least 1.
  SegySettings edge;
  edge.set_inline_no_bidx(236);
  edge.set_override_dim_z(0);
  EXPECT_TRUE(edge.validate().has_value());
}

}  // namespace
}  // namespace segy
