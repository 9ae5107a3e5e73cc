// What the voxet's placement must do with a drawn survey, judged from the positions the survey was
// written from and the warnings the placement gave: every trace the damage left on the grid stored
// within a metre of where it was written and within its precision of its node, so that the
// warning counts only traces the damage moved and names one of them; a survey refused by none; a
// bow stored no farther from its traces than a least-squares fit of all of them.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "drawn_survey.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/segy/segy_grid.hpp"
#include "segy/segy_file.hpp"
#include "segy_files.hpp"

namespace kel_parsers::segy::testing {

// The grid's warnings, kept apart for each thread, so that surveys can be placed on several
// threads at once; one instance at a time.
class ThreadWarnings {
 public:
  ThreadWarnings() {
    kel_helper::tracing::set_recorder([](const kel_helper::tracing::Event& event) {
      if (event.level == kel_helper::tracing::Level::warn && event.target == "kel_parsers::segy") {
        kept().push_back(event.message);
      }
    });
  }
  ~ThreadWarnings() { kel_helper::tracing::set_recorder({}); }
  ThreadWarnings(const ThreadWarnings&) = delete;
  ThreadWarnings& operator=(const ThreadWarnings&) = delete;

  // The warnings this thread's placements gave since the last call.
  static std::vector<std::string> taken() { return std::exchange(kept(), {}); }

 private:
  static std::vector<std::string>& kept() {
    thread_local std::vector<std::string> warnings;
    return warnings;
  }
};

inline constexpr LineRanges kSurveyLines{kFirstInline, kFirstInline + kLastLine, kFirstXline,
                                         kFirstXline + kLastLine};

// The farthest any sound trace may be stored from where it was written: a metre, or the diagonal
// of its coordinates' rounding square where that is longer (whole metres: 1.41 m), since any grid
// that holds the traces within their precision may lie that far from where they were written.
inline double sound_bound(double unit) {
  return std::max(1.0, unit * std::numbers::sqrt2);
}
// Room for the arithmetic of two fits of the same traces.
inline constexpr double kFitNoise = 0.01;

// How the placement did with one survey.
struct Verdict {
  bool refused = false;
  // The farthest of the traces the damage left on the grid from their nodes, measured from where
  // they were written, and how many of them lie beyond their precision of their nodes as stored.
  double sound_farthest = 0;
  std::size_t sound_left_out = 0;
  // Whether the warning counts the traces beyond their precision, give or take those at its
  // very edge, and names one the damage moved.
  bool counted = true;
  bool names_sound = false;
  // How much farther a bow's stored grid leaves its farthest trace than the least-squares fit of
  // all of them does, where it leaves any beyond its precision.
  double bow_excess = 0;
  bool bow = false;

  // The bound of the survey's sound traces (sound_bound).
  double bound = 1.0;

  bool holds() const {
    if (refused) return false;
    if (bow) return bow_excess <= kFitNoise;
    return sound_farthest <= bound && sound_left_out == 0 && counted && !names_sound;
  }
  // The figure the survey is ranked by: for a bow, its excess; otherwise the farthest sound trace.
  double value() const {
    if (refused) return std::numeric_limits<double>::infinity();
    return bow ? bow_excess : sound_farthest;
  }
  std::string faults() const {
    if (refused) return "refused";
    std::string text;
    const auto add = [&](std::string fault) {
      text += (text.empty() ? "" : ", ") + std::move(fault);
    };
    if (bow && bow_excess > kFitNoise)
      add(fmt::format("{:.3f} m beyond the fit of all", bow_excess));
    if (!bow && sound_farthest > bound) {
      add(fmt::format("a sound trace {:.3f} m off", sound_farthest));
    }
    if (sound_left_out > 0) add(fmt::format("{} sound traces left out", sound_left_out));
    if (!counted) add("the count is not of the traces beyond their precision");
    if (names_sound) add("a sound trace named");
    return text;
  }
};

// The node of trace `t` as the placement puts it.
inline std::array<double, 2> placed_node(const GridPlacement& placement,
                                         const RoundedSurvey& survey, std::size_t t) {
  const auto& trace = survey.fixture.file.traces[t];
  const double xl = trace.crossline_no - kFirstXline;
  const double il = trace.inline_no - kFirstInline;
  return {placement.origin.x + xl * placement.u.u + il * placement.v.u,
          placement.origin.y + xl * placement.u.v + il * placement.v.v};
}

// The farthest a least-squares grid of the traces' stored positions leaves one of them, computed
// here from the positions the survey wrote: for X and for Y, a + b crossline + c inline, solved
// by Cramer's rule, the positions counted from the first trace's to keep the sums' precision.
inline double farthest_from_least_squares(const RoundedSurvey& survey) {
  using Rows = std::array<std::array<double, 3>, 3>;
  const auto det = [](const Rows& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  const auto from = survey.stored_position(0);
  Rows normal{};
  std::array<std::array<double, 3>, 2> by{};
  const auto row_of = [&](std::size_t t) {
    const Node n = survey.node(t);
    return std::array<double, 3>{1.0, static_cast<double>(n.across), static_cast<double>(n.along)};
  };
  for (std::size_t t = 0; t < survey.file_positions.size(); ++t) {
    const auto row = row_of(t);
    const auto at = survey.stored_position(t);
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t k = 0; k < 3; ++k) normal[i][k] += row[i] * row[k];
      for (std::size_t c = 0; c < 2; ++c) by[c][i] += row[i] * (at[c] - from[c]);
    }
  }
  std::array<std::array<double, 3>, 2> fit{};
  for (std::size_t c = 0; c < 2; ++c) {
    for (std::size_t i = 0; i < 3; ++i) {
      Rows replaced = normal;
      for (std::size_t k = 0; k < 3; ++k) replaced[k][i] = by[c][k];
      fit[c][i] = det(replaced) / det(normal);
    }
  }
  double farthest = 0;
  for (std::size_t t = 0; t < survey.file_positions.size(); ++t) {
    const auto row = row_of(t);
    const auto at = survey.stored_position(t);
    std::array<double, 2> off{};
    for (std::size_t c = 0; c < 2; ++c) {
      off[c] = at[c] - from[c] - (fit[c][0] + fit[c][1] * row[1] + fit[c][2] * row[2]);
    }
    farthest = std::max(farthest, std::hypot(off[0], off[1]));
  }
  return farthest;
}

// The count a warning gives of the traces left out, and the lines (crossline, inline) of the
// trace it names as the farthest of them.
struct LeftOutText {
  std::uint64_t count = 0;
  std::optional<std::array<std::int32_t, 2>> named;
};

inline std::optional<LeftOutText> left_out_text(const std::string& warning) {
  constexpr std::string_view kCount = "; ";
  constexpr std::string_view kTraces = " traces lie farther from their grid nodes";
  constexpr std::string_view kOfThose = "; of those, the trace at inline ";
  const auto traces = warning.find(kTraces);
  if (traces == std::string::npos) return std::nullopt;
  const auto count = warning.rfind(kCount, traces);
  if (count == std::string::npos) return std::nullopt;
  LeftOutText text;
  std::sscanf(warning.c_str() + count + kCount.size(), "%" SCNu64, &text.count);
  const auto of_those = warning.find(kOfThose, traces);
  int inline_no = 0;
  int xline = 0;
  if (of_those != std::string::npos && std::sscanf(warning.c_str() + of_those + kOfThose.size(),
                                                   "%d, crossline %d", &inline_no, &xline) == 2) {
    text.named = std::array{xline, inline_no};
  }
  return text;
}

// Places the drawn survey as the voxet import does, the file read from memory, and judges what it
// stored. The grid's warnings must reach `ThreadWarnings`.
inline Verdict placed_and_judged(const DrawnSurvey& drawn) {
  const RoundedSurvey& survey = drawn.survey;
  Verdict verdict;
  verdict.bow = is_bow(drawn.damage);
  ThreadWarnings::taken();
  const ::segy::SegyFile file = open_fixture(survey.fixture);
  const auto placement = get_o_u_v_for_geometry(file, file.settings(), kSurveyLines);
  const std::vector<std::string> warnings = ThreadWarnings::taken();
  if (!placement) {
    verdict.refused = true;
    return verdict;
  }
  const double unit = drawn.written().unit;
  const double precision = unit * std::numbers::sqrt2 / 2;
  verdict.bound = sound_bound(unit);
  // Traces at the very edge of their precision may fall either side of it with the arithmetic.
  std::uint64_t surely_beyond = 0;
  std::uint64_t maybe_beyond = 0;
  double farthest = 0;
  for (std::size_t t = 0; t < survey.file_positions.size(); ++t) {
    const auto node = placed_node(*placement, survey, t);
    const auto at = survey.stored_position(t);
    const double d = std::hypot(node[0] - at[0], node[1] - at[1]);
    farthest = std::max(farthest, d);
    surely_beyond += d > precision * (1 + 1e-3) ? 1 : 0;
    maybe_beyond += d > precision * (1 - 1e-3) ? 1 : 0;
    if (verdict.bow || drawn.moved[t]) continue;
    const auto& truth = survey.true_positions[t];
    verdict.sound_farthest =
        std::max(verdict.sound_farthest, std::hypot(node[0] - truth[0], node[1] - truth[1]));
    verdict.sound_left_out += d > precision * (1 + 1e-3) ? 1 : 0;
  }
  std::uint64_t counted = 0;
  for (const std::string& warning : warnings) {
    const auto text = left_out_text(warning);
    if (!text) continue;
    counted = text->count;
    if (!verdict.bow && text->named) {
      const std::size_t named = survey.index_of((*text->named)[0], (*text->named)[1]);
      verdict.names_sound = verdict.names_sound || !drawn.moved[named];
    }
  }
  verdict.counted = counted >= surely_beyond && counted <= maybe_beyond;
  if (verdict.bow && farthest > precision * (1 + 1e-3)) {
    verdict.bow_excess = std::max(0.0, farthest - farthest_from_least_squares(survey));
  }
  return verdict;
}

}  // namespace kel_parsers::segy::testing
