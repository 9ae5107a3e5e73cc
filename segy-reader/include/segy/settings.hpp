// SegySettings: where the reader finds line numbers and coordinates, and what it overrides.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "segy/codes.hpp"
#include "segy/error.hpp"
#include "segy/layout.hpp"

namespace segy {

// A plain value record; the reader copies it when a file is opened.
class SegySettings {
 public:
  using MinMax = std::array<std::int32_t, 2>;
  using Triple = std::array<double, 3>;

  SegySettings() = default;
  // Gives the same value as default construction: the member initialisers hold the defaults, so a
  // default changed there changes both.
  static SegySettings defaults() { return {}; }

  OrderTraceBy order_trace_by() const { return order_trace_by_; }
  // Three states: true forces little-endian, false forces big-endian, and empty leaves the choice
  // to the file's own bytes. Test for presence first, because a set false is not the same as
  // empty.
  std::optional<bool> override_to_le() const { return override_to_le_; }
  // When set, the binary header takes this format without looking at the stored code. That code
  // then no longer helps to find the byte order either, so a file with no byte-order constant is
  // read big-endian unless `override_to_le` is set.
  std::optional<SampleFormatCode> override_trace_format() const { return override_trace_format_; }
  std::optional<SampleFormatCode> override_coordinate_format() const {
    return override_coordinate_format_;
  }
  std::optional<TraceIdentifierCode> override_trace_id_code() const {
    return override_trace_id_code_;
  }
  std::optional<MeasurementSystem> override_trace_depth_units() const {
    return override_trace_depth_units_;
  }
  // When set, this replaces `measurement_system` in the decoded binary header, so the unit stored
  // in the file no longer shows there.
  std::optional<MeasurementSystem> override_coordinate_units() const {
    return override_coordinate_units_;
  }
  // Only widens the stored number and applies no scaling rule: -100 comes back as -100.0, not as
  // 0.01. The SEG-Y convention that a negative scalar divides is left to the caller.
  std::optional<double> override_coordinate_scaling() const {
    if (!override_coordinate_scaling_) return std::nullopt;
    return static_cast<double>(*override_coordinate_scaling_);
  }
  // The same override in the 16-bit form that a trace header uses for its coordinate scalar.
  std::optional<std::int16_t> override_coordinate_scaling_raw() const {
    return override_coordinate_scaling_;
  }
  // The four `_bidx` values count from 0 at the start of the 240-byte trace header, while the
  // SEG-Y standard counts from 1: 188 here is byte 189 there.
  std::size_t inline_no_bidx() const { return inline_no_bidx_; }
  std::size_t crossline_no_bidx() const { return crossline_no_bidx_; }
  std::size_t x_ensemble_bidx() const { return x_ensemble_bidx_; }
  std::size_t y_ensemble_bidx() const { return y_ensemble_bidx_; }
  // The stride for whole-trace reads: 1001 samples with a step of 4 give 251 floats, samples 0, 4,
  // ... 1000. Reading a single point ignores it.
  std::size_t step_by() const { return step_by_; }
  std::optional<MinMax> inline_min_max() const { return inline_min_max_; }
  std::optional<MinMax> crossline_min_max() const { return crossline_min_max_; }
  std::optional<Triple> origin() const { return origin_; }
  // The x and y overrides also cap the index, but only as a pair: 100 and 200 stop it after 20000
  // trace headers, while one without the other sets no limit.
  std::optional<std::int32_t> override_dim_x() const { return override_dim_x_; }
  std::optional<std::int32_t> override_dim_y() const { return override_dim_y_; }
  std::optional<std::int32_t> override_dim_z() const { return override_dim_z_; }
  std::optional<Triple> override_u() const { return override_u_; }
  std::optional<Triple> override_v() const { return override_v_; }
  // A double, whereas the file headers hold whole 16-bit numbers, so an override can carry a
  // fraction that the file could not.
  std::optional<double> override_sample_interval() const { return override_sample_interval_; }

  // The setters store what they are given without checking it; limits are checked in `validate`,
  // which opening a file runs first. Passing an empty optional removes an override. An open file
  // keeps its own copy, so later calls here do not reach it.
  void set_order_trace_by(OrderTraceBy value) { order_trace_by_ = value; }
  void set_override_to_le(std::optional<bool> value) { override_to_le_ = value; }
  void set_override_trace_format(std::optional<SampleFormatCode> value) {
    override_trace_format_ = value;
  }
  void set_override_coordinate_format(std::optional<SampleFormatCode> value) {
    override_coordinate_format_ = value;
  }
  void set_override_trace_id_code(std::optional<TraceIdentifierCode> value) {
    override_trace_id_code_ = value;
  }
  void set_override_trace_depth_units(std::optional<MeasurementSystem> value) {
    override_trace_depth_units_ = value;
  }
  void set_override_coordinate_units(std::optional<MeasurementSystem> value) {
    override_coordinate_units_ = value;
  }
  void set_override_coordinate_scaling(std::optional<std::int16_t> value) {
    override_coordinate_scaling_ = value;
  }
  void set_inline_no_bidx(std::size_t value) { inline_no_bidx_ = value; }
  void set_crossline_no_bidx(std::size_t value) { crossline_no_bidx_ = value; }
  void set_x_ensemble_bidx(std::size_t value) { x_ensemble_bidx_ = value; }
  void set_y_ensemble_bidx(std::size_t value) { y_ensemble_bidx_ = value; }
  void set_step_by(std::size_t value) { step_by_ = value; }
  void set_inline_min_max(std::optional<MinMax> value) { inline_min_max_ = value; }
  void set_crossline_min_max(std::optional<MinMax> value) { crossline_min_max_ = value; }
  void set_origin(std::optional<Triple> value) { origin_ = value; }
  void set_override_dim_x(std::optional<std::int32_t> value) { override_dim_x_ = value; }
  void set_override_dim_y(std::optional<std::int32_t> value) { override_dim_y_ = value; }
  void set_override_dim_z(std::optional<std::int32_t> value) { override_dim_z_ = value; }
  void set_override_u(std::optional<Triple> value) { override_u_ = value; }
  void set_override_v(std::optional<Triple> value) { override_v_ = value; }
  void set_override_sample_interval(std::optional<double> value) {
    override_sample_interval_ = value;
  }

  // How many trace headers the index reads at most: the product of the first two dimension
  // overrides when both are set, otherwise no limit.
  std::uint64_t max_traces() const;

  // Whether a trace with these line numbers passes the inline and crossline filters.
  bool in_line_ranges(std::int32_t inline_no, std::int32_t crossline_no) const;

  // Checks the limits the reader relies on: byte positions inside the trace header, a step of
  // at least 1, positive grid dimensions, a sample count that a trace header can hold.
  std::expected<void, SegyError> validate() const;

  // Compact JSON with the fields in declaration order.
  SegyResult<std::string> to_json() const;

  // "SegySettings { order_trace_by: Default, ... }"
  std::string debug_text() const;

  // Compares member by member, so an override that repeats the file's own value still differs from
  // an empty one. A NaN in any of the double fields makes a record unequal even to itself.
  friend bool operator==(const SegySettings&, const SegySettings&) = default;

 private:
  // The JSON text follows this order, so moving a member changes the output.
  OrderTraceBy order_trace_by_ = OrderTraceBy::Default;
  std::optional<bool> override_to_le_;
  std::optional<SampleFormatCode> override_trace_format_;
  std::optional<SampleFormatCode> override_coordinate_format_;
  std::optional<TraceIdentifierCode> override_trace_id_code_;
  std::optional<MeasurementSystem> override_trace_depth_units_;
  std::optional<MeasurementSystem> override_coordinate_units_;
  std::optional<std::int16_t> override_coordinate_scaling_;
  // The defaults are the standard's places for these numbers: four neighbouring four-byte fields
  // at 180, 184, 188 and 192, the last ending before byte 196.
  std::size_t inline_no_bidx_ = 188;
  std::size_t crossline_no_bidx_ = 192;
  std::size_t x_ensemble_bidx_ = 180;
  std::size_t y_ensemble_bidx_ = 184;
  // 1 keeps every sample; 0 would never advance, which is why validation demands at least 1.
  std::size_t step_by_ = 1;
  std::optional<MinMax> inline_min_max_;
  std::optional<MinMax> crossline_min_max_;
  std::optional<Triple> origin_;
  std::optional<std::int32_t> override_dim_x_;
  std::optional<std::int32_t> override_dim_y_;
  std::optional<std::int32_t> override_dim_z_;
  std::optional<Triple> override_u_;
  std::optional<Triple> override_v_;
  std::optional<double> override_sample_interval_;
};

}  // namespace segy
