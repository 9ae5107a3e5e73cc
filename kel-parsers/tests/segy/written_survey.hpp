// Surveys as writers store real ones, for the tests and benchmarks of the voxet's placement: a
// regular grid of traces turned from east, coordinates rounded to whole metres, decimetres or
// centimetres by any of the rules writers round by, each trace remembering the unrounded position
// it was written from, and groups of traces moved off the grid as damage moves them.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "segy_files.hpp"

namespace kel_parsers::segy::testing {

constexpr std::int32_t kFirstInline = 100;
constexpr std::int32_t kFirstXline = 200;
constexpr std::int32_t kLastLine = 60;  // past the first, for both
constexpr std::int32_t kLineIncrement = 2;
constexpr std::int32_t kLinesAcross = kLastLine / kLineIncrement + 1;
// 12.5 m bins: 6.25 m per line number.
constexpr double kBin = 12.5;

// How a writer rounds a coordinate to its unit: C's round, Python's and numpy's round (and C's
// rint), a cast to an integer, and floor.
enum class Rounding { kHalfAwayFromZero, kHalfToEven, kTowardZero, kDown };

inline double rounded(double value, Rounding rule) {
  switch (rule) {
    case Rounding::kHalfAwayFromZero:
      return std::round(value);
    case Rounding::kHalfToEven: {
      const double down = std::floor(value);
      const double above = value - down;
      if (above != 0.5) return std::round(value);
      return std::fmod(down, 2.0) == 0 ? down : down + 1;
    }
    case Rounding::kTowardZero:
      return std::trunc(value);
    case Rounding::kDown:
      return std::floor(value);
  }
  return value;
}

// Inlines 100 to 160 and crosslines 200 to 260 at increment 2, 12.5 m bins, the crossline axis
// turned from east, coordinates rounded to whole metres.
struct SurveyShape {
  std::array<double, 2> first_node{455678.7, 6781234.2};
  double degrees = 20.0;
  // The distance between neighbouring nodes, two line numbers apart.
  double bin = kBin;
  // Coordinates in centimetres with coordinate scalar -100, as many writers store them, instead
  // of metres with scalar 0.
  bool centimetres = false;
  // What the coordinates are rounded to, in metres: whole metres or, with `centimetres`, down
  // to 0.01.
  double rounding = 1.0;
  Rounding rule = Rounding::kHalfAwayFromZero;
  std::function<bool(std::int32_t xline, std::int32_t inline_no)> present =
      [](std::int32_t, std::int32_t) { return true; };
};

// Surveys whose coordinates need no rounding, so that their corner vectors place every trace
// exactly: 13 m bins along a 5-12-13 triangle from a whole-metre corner, and 12.5 m bins along a
// 3-4-5 triangle in centimetres.
inline SurveyShape exact_in_metres() {
  return {.first_node = {455678.0, 6781234.0},
          .degrees = std::atan2(5.0, 12.0) * 180.0 / std::numbers::pi,
          .bin = 13.0};
}
inline SurveyShape exact_in_centimetres() {
  return {.degrees = std::atan2(3.0, 4.0) * 180.0 / std::numbers::pi,
          .centimetres = true,
          .rounding = 0.01};
}

// A node of the survey by its place: 0 to 30 along the crosslines and along the inlines.
struct Node {
  std::int32_t across = 0;
  std::int32_t along = 0;
};

// How damage is written to coordinates: rounded once from where it put the traces, as a writer
// that computed their positions with it writes them, or added to coordinates already rounded and
// rounded again, as an edit of a file's coordinates writes it.
enum class Writing { kRoundedOnce, kRoundedTwice };

// Each trace keeps its rounded position, the unrounded position it was rounded from, and its
// place in the file as its first sample.
struct RoundedSurvey {
  SegyFixture fixture;
  // What the coordinates are rounded to, in metres, and how.
  double rounding = 1.0;
  Rounding rule = Rounding::kHalfAwayFromZero;
  // The crossline axis's turn from east.
  double degrees = 0;
  std::vector<std::array<double, 2>> file_positions;
  std::vector<std::array<double, 2>> true_positions;

  std::size_t index_of(std::int32_t xline, std::int32_t inline_no) const {
    for (std::size_t t = 0; t < fixture.file.traces.size(); ++t) {
      const auto& trace = fixture.file.traces[t];
      if (trace.crossline_no == xline && trace.inline_no == inline_no) return t;
    }
    throw std::out_of_range("no trace at crossline " + std::to_string(xline) + ", inline " +
                            std::to_string(inline_no));
  }

  Node node(std::size_t t) const {
    const auto& trace = fixture.file.traces.at(t);
    return {(trace.crossline_no - kFirstXline) / kLineIncrement,
            (trace.inline_no - kFirstInline) / kLineIncrement};
  }

  // Where the import puts trace `t`: its stored coordinates times the factor of its scalar,
  // 0.01 for -100 as the format defines it.
  std::array<double, 2> stored_position(std::size_t t) const {
    const double factor = fixture.extras.at(t).coordinate_scalar == -100 ? 0.01 : 1.0;
    const auto& trace = fixture.file.traces[t];
    return {factor * trace.x_ensemble, factor * trace.y_ensemble};
  }

  // Appends a copy of trace `t` to the file: the index of the copy.
  std::size_t append_copy_of(std::size_t t) {
    fixture.file.traces.push_back(fixture.file.traces.at(t));
    fixture.extras.push_back(fixture.extras.at(t));
    file_positions.push_back(file_positions.at(t));
    true_positions.push_back(true_positions.at(t));
    return fixture.file.traces.size() - 1;
  }

  // Writes trace `t` at `position`, rounded as the survey's coordinates are, where its true
  // position stays.
  void place(std::size_t t, const std::array<double, 2>& position) {
    const double stored = fixture.extras.at(t).coordinate_scalar == -100 ? 100.0 : 1.0;
    auto& file = file_positions.at(t);
    // Units per metre, a whole number, so that a position on a tie stays on it.
    const double per_metre = std::round(1 / rounding);
    file = {rounded(position[0] * per_metre, rule) / per_metre,
            rounded(position[1] * per_metre, rule) / per_metre};
    fixture.file.traces[t].x_ensemble = static_cast<std::int32_t>(std::round(file[0] * stored));
    fixture.file.traces[t].y_ensemble = static_cast<std::int32_t>(std::round(file[1] * stored));
  }

  // Moves trace `t` by `by` metres in the file.
  void move(std::size_t t, const std::array<double, 2>& by) {
    const auto& from = file_positions.at(t);
    place(t, {from[0] + by[0], from[1] + by[1]});
  }

  // Moves trace `t` by `by` metres from its true position as `writing` writes the move: rounded
  // once from there, or added to its coordinates and rounded again. Its true position stays.
  void shift(std::size_t t, const std::array<double, 2>& by, Writing writing);

  // `along` metres along the crossline axis and `across` along the inline axis, in X and Y.
  std::array<double, 2> turned(double along, double across) const {
    const double angle = degrees * std::numbers::pi / 180.0;
    return {along * std::cos(angle) - across * std::sin(angle),
            along * std::sin(angle) + across * std::cos(angle)};
  }
};

// `count` of `size` places, the same on every run: a fixed sequence of a linear congruential
// generator from `seed`.
inline std::vector<bool> chosen_at_random(std::size_t size, std::size_t count, std::uint32_t seed) {
  std::vector<bool> chosen(size, false);
  for (std::size_t taken = 0; taken < count;) {
    seed = seed * 1664525u + 1013904223u;
    const std::size_t n = (seed >> 8) % size;
    if (chosen[n]) continue;
    chosen[n] = true;
    ++taken;
  }
  return chosen;
}

// How far a bow of `sagitta` moves node `n` along the crossline axis: every crossline bowed
// across its run, by `sagitta` at its middle inline.
inline double bowed_by(Node n, double sagitta) {
  const double t = static_cast<double>(n.along) / (kLinesAcross - 1);
  return sagitta * 4 * t * (1 - t);
}

inline void RoundedSurvey::shift(std::size_t t, const std::array<double, 2>& by, Writing writing) {
  if (writing == Writing::kRoundedTwice) {
    move(t, by);
    return;
  }
  const auto& truth = true_positions.at(t);
  place(t, {truth[0] + by[0], truth[1] + by[1]});
}

// Bends `survey` by a bow of `sagitta`: its traces' true positions are the bent ones.
inline void bow(RoundedSurvey& survey, double sagitta, Writing writing) {
  for (std::size_t t = 0; t < survey.true_positions.size(); ++t) {
    const auto by = survey.turned(bowed_by(survey.node(t), sagitta), 0);
    survey.shift(t, by, writing);
    auto& truth = survey.true_positions[t];
    truth = {truth[0] + by[0], truth[1] + by[1]};
  }
}

inline RoundedSurvey rounded_survey(const SurveyShape& shape) {
  const double step = shape.bin / kLineIncrement;
  const double angle = shape.degrees * std::numbers::pi / 180.0;
  const std::array u{step * std::cos(angle), step * std::sin(angle)};
  const std::array v{-step * std::sin(angle), step * std::cos(angle)};
  RoundedSurvey survey;
  survey.fixture.unit = ::segy::MeasurementSystem::Meters;
  survey.rounding = shape.rounding;
  survey.rule = shape.rule;
  survey.degrees = shape.degrees;
  for (std::int32_t il = kFirstInline; il <= kFirstInline + kLastLine; il += kLineIncrement) {
    for (std::int32_t xl = kFirstXline; xl <= kFirstXline + kLastLine; xl += kLineIncrement) {
      if (!shape.present(xl, il)) continue;
      const std::array position{
          shape.first_node[0] + (xl - kFirstXline) * u[0] + (il - kFirstInline) * v[0],
          shape.first_node[1] + (xl - kFirstXline) * u[1] + (il - kFirstInline) * v[1]};
      TraceSpec trace;
      trace.inline_no = il;
      trace.crossline_no = xl;
      trace.samples = {static_cast<double>(survey.fixture.file.traces.size()), 2.0};
      survey.fixture.file.traces.push_back(trace);
      survey.fixture.extras.push_back(
          {.coordinate_scalar = shape.centimetres ? std::int16_t{-100} : std::int16_t{0}});
      survey.file_positions.emplace_back();
      survey.true_positions.push_back(position);
      survey.place(survey.fixture.file.traces.size() - 1, position);
    }
  }
  return survey;
}

}  // namespace kel_parsers::segy::testing
