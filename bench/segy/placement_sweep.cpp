// How far the voxet's grid placement leaves a survey's sound traces from their nodes when a
// minority of its traces lies off the grid: 31 x 31 traces on every other line, 12.5 m bins, for
// every pattern of the minority (a block, scattered traces, whole inlines, whole crosslines, every
// other inline, traces on a whole-metre lattice of their own), share of the traces (30, 40, 45 and
// 49 %), shift (0.8 to 5 m, along either axis or between them), precision of the coordinates
// (whole metres, whole metres at a centimetre scalar, decimetres, centimetres) and turn of the
// survey (0, 20, 30 and 45 degrees), each from first nodes at several fractions of a metre: how
// whole-metre rounding falls across the survey depends on them. A table on stderr gives, for each
// first node and cell, the largest distance of a sound trace's unrounded position from its stored
// node over the shift's directions; the counters give the worst cell, how many cells lie beyond
// 1 m and how many files were refused, over every first node, and a line per first node gives its
// own. A second table gives, for surveys bowed by 0.5 to 2.5 m at each precision, turn and first
// node, how far the stored grid and the least-squares fit of all traces each leave the farthest
// trace.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kel_parsers/segy/grid_fit.hpp"
#include "kel_parsers/segy/segy_grid.hpp"
#include "segy/segy_file.hpp"
#include "segy_files.hpp"
#include "written_survey.hpp"

namespace {

using kel_parsers::segy::testing::BowWriting;
using kel_parsers::segy::testing::kFirstInline;
using kel_parsers::segy::testing::kFirstXline;
using kel_parsers::segy::testing::kLastLine;
using kel_parsers::segy::testing::kLinesAcross;
using kel_parsers::segy::testing::Node;
using kel_parsers::segy::testing::RoundedSurvey;
using kel_parsers::segy::testing::SurveyShape;

constexpr std::int32_t kNodes = kLinesAcross * kLinesAcross;
// The goal for every cell: a sound trace's unrounded position within a metre of its node.
constexpr double kGoal = 1.0;

struct Precision {
  const char* name;
  bool centimetres;
  double rounding;
};
constexpr std::array kPrecisions{Precision{"m", false, 1.0}, Precision{"m@cm", true, 1.0},
                                 Precision{"dm", true, 0.1}, Precision{"cm", true, 0.01}};
constexpr std::array kShares{0.30, 0.40, 0.45, 0.49};
constexpr std::array kShifts{0.8, 1.0, 1.5, 2.0, 2.5, 3.0, 5.0};
constexpr std::array kTurns{0.0, 20.0, 30.0, 45.0};
// Directions of the shift, in degrees from the crossline axis.
constexpr std::array kDirections{0.0, 45.0, 90.0};

// The survey's first node, whole metres plus an offset: on whole metres (0, 0) or half metres
// (0.5, 0.5), 12.5 m bins round every other trace alike, half a metre or not at all; elsewhere the
// rounding errors spread.
struct FirstNode {
  double x;
  double y;

  std::array<double, 2> at() const { return {455678.0 + x, 6781234.0 + y}; }
  std::string name() const { return fmt::format("first node +({}, {})", x, y); }
};
constexpr std::array kFirstNodes{FirstNode{0.0, 0.0}, FirstNode{0.5, 0.5}, FirstNode{0.3, 0.9},
                                 FirstNode{0.7, 0.2}, FirstNode{0.5, 0.0}, FirstNode{0.25, 0.75}};

// The same choice on every run.
std::vector<bool> scattered(std::int32_t count) {
  constexpr std::uint32_t kSeed = 20240601;
  return kel_parsers::segy::testing::chosen_at_random(kNodes, static_cast<std::size_t>(count),
                                                      kSeed);
}

std::size_t index(Node n) {
  return static_cast<std::size_t>(n.along * kLinesAcross + n.across);
}

// Which nodes a pattern moves, for a share of the traces: whole-line patterns take the nearest
// whole number of lines.
struct Pattern {
  const char* name;
  std::function<std::vector<bool>(double share)> nodes;
  // Moved onto a lattice of their own rather than shifted.
  bool own_lattice = false;
};

std::vector<bool> of_nodes(const std::function<bool(Node)>& hits) {
  std::vector<bool> hit(kNodes, false);
  for (std::int32_t along = 0; along < kLinesAcross; ++along) {
    for (std::int32_t across = 0; across < kLinesAcross; ++across) {
      hit[index({across, along})] = hits({across, along});
    }
  }
  return hit;
}

std::int32_t traces_of(double share) {
  return static_cast<std::int32_t>(std::lround(share * kNodes));
}
std::int32_t lines_of(double share) {
  return static_cast<std::int32_t>(std::lround(share * kLinesAcross));
}

std::vector<Pattern> patterns() {
  return {
      {"block",
       [](double share) {
         // A nearly square block at the origin corner, its last row partly filled.
         const std::int32_t count = traces_of(share);
         const auto width = static_cast<std::int32_t>(std::ceil(std::sqrt(count)));
         return of_nodes(
             [=](Node n) { return n.across < width && n.along * width + n.across < count; });
       }},
      {"scattered", [](double share) { return scattered(traces_of(share)); }},
      {"inlines",
       [](double share) {
         const std::int32_t lines = lines_of(share);
         return of_nodes([=](Node n) { return n.along < lines; });
       }},
      {"crosslines",
       [](double share) {
         const std::int32_t lines = lines_of(share);
         return of_nodes([=](Node n) { return n.across < lines; });
       }},
      {"every other",
       [](double share) {
         const std::int32_t lines = lines_of(share);
         return of_nodes([=](Node n) { return n.along % 2 == 1 && n.along / 2 < lines; });
       }},
      {"own lattice", [](double share) { return scattered(traces_of(share)); }, true},
  };
}

// The grid node of trace `t` as `placement` puts it.
std::array<double, 2> node_of(const kel_parsers::segy::GridPlacement& placement,
                              const RoundedSurvey& survey, std::size_t t) {
  const auto& trace = survey.fixture.file.traces[t];
  const double xl = trace.crossline_no - kFirstXline;
  const double il = trace.inline_no - kFirstInline;
  return {placement.origin.x + xl * placement.u.u + il * placement.v.u,
          placement.origin.y + xl * placement.u.v + il * placement.v.v};
}

// A sweep's worst cell, and how many cells lie beyond its goal and how many files it refused.
struct Tally {
  double worst = 0;
  std::string worst_cell;
  int beyond = 0;
  int refused = 0;

  // A cell's value; `name` names it where it is the worst so far.
  template <typename Name>
  void add(double value, double goal, Name name) {
    if (value > goal) ++beyond;
    if (value > worst) {
      worst = value;
      worst_cell = name();
    }
  }

  void merge(const Tally& other) {
    beyond += other.beyond;
    refused += other.refused;
    if (other.worst > worst) {
      worst = other.worst;
      worst_cell = other.worst_cell;
    }
  }

  std::string summary(const char* what) const {
    return fmt::format("{}: {:.3f} m ({}), {} cells beyond the goal, {} files refused", what, worst,
                       worst_cell, beyond, refused);
  }

  void report(benchmark::State& state, const char* worst_counter, const char* beyond_counter,
              const char* what) const {
    std::fprintf(stderr, "%s\n", summary(what).c_str());
    state.counters[worst_counter] = worst;
    state.counters[beyond_counter] = beyond;
    state.counters["refused"] = refused;
  }
};

// A sweep of one first node: its table, and its tally.
struct FirstNodeSweep {
  std::string table;
  Tally tally;
};

// `sweep` for every first node, a few at a time on threads of their own (an import places a file
// the same way on any thread): each one's table and summary on stderr in their order; the tally
// over all of them.
Tally over_first_nodes(const std::function<void(const FirstNode&, FirstNodeSweep&)>& sweep) {
  constexpr std::size_t kThreads = 3;
  std::vector<FirstNodeSweep> sweeps(kFirstNodes.size());
  std::atomic<std::size_t> next{0};
  {
    std::vector<std::jthread> threads;
    for (std::size_t k = 0; k < kThreads; ++k) {
      threads.emplace_back([&] {
        for (std::size_t i = next++; i < kFirstNodes.size(); i = next++) {
          sweep(kFirstNodes[i], sweeps[i]);
        }
      });
    }
  }
  Tally all;
  for (std::size_t i = 0; i < kFirstNodes.size(); ++i) {
    std::fprintf(stderr, "%s:\n%s", kFirstNodes[i].name().c_str(), sweeps[i].table.c_str());
  }
  for (std::size_t i = 0; i < kFirstNodes.size(); ++i) {
    std::fprintf(stderr, "%s\n", sweeps[i].tally.summary(kFirstNodes[i].name().c_str()).c_str());
    all.merge(sweeps[i].tally);
  }
  return all;
}

constexpr kel_parsers::segy::LineRanges kLines{kFirstInline, kFirstInline + kLastLine, kFirstXline,
                                               kFirstXline + kLastLine};

std::optional<::segy::SegyFile> opened(const RoundedSurvey& survey) {
  auto file = ::segy::SegyFile::open(std::make_unique<::segy::MemorySource>(
                                         kel_parsers::segy::testing::write_fixture(survey.fixture)),
                                     {});
  if (!file) return std::nullopt;
  return std::move(*file);
}

// The placement the import stores for the file; none where it is refused.
std::optional<kel_parsers::segy::GridPlacement> stored_placement(const ::segy::SegyFile& file) {
  auto placement = kel_parsers::segy::get_o_u_v_for_geometry(file, file.settings(), kLines);
  if (!placement) return std::nullopt;
  return *placement;
}

// The largest distance of the positions `at` gives from their nodes, over the traces `counted`
// accepts.
template <typename At, typename Counted>
double farthest_from(const kel_parsers::segy::GridPlacement& placement, const RoundedSurvey& survey,
                     At at, Counted counted) {
  double farthest = 0;
  for (std::size_t t = 0; t < survey.true_positions.size(); ++t) {
    if (!counted(t)) continue;
    const auto node = node_of(placement, survey, t);
    const std::array<double, 2> p = at(t);
    farthest = std::max(farthest, std::hypot(node[0] - p[0], node[1] - p[1]));
  }
  return farthest;
}

// The largest distance of a sound trace's unrounded position from its stored node; infinite
// where the file is refused.
double farthest_sound(const RoundedSurvey& survey, const std::vector<bool>& moved) {
  const auto file = opened(survey);
  const auto placement = file ? stored_placement(*file) : std::nullopt;
  if (!placement) return std::numeric_limits<double>::infinity();
  return farthest_from(
      *placement, survey, [&](std::size_t t) { return survey.true_positions[t]; },
      [&](std::size_t t) { return !moved[t]; });
}

// The survey with the pattern's traces shifted by `metres` in `direction` degrees from the
// crossline axis, or placed on a lattice of their own: its nodes whole metres apart, from a first
// node `metres` off the survey's, so that it meets the survey's grid near that node and leaves
// it across the survey.
RoundedSurvey damaged(const SurveyShape& shape, const Pattern& pattern,
                      const std::vector<bool>& moved, double metres, double direction) {
  RoundedSurvey survey = kel_parsers::segy::testing::rounded_survey(shape);
  const double angle = direction * std::numbers::pi / 180.0;
  const auto by = survey.turned(metres * std::cos(angle), metres * std::sin(angle));
  const auto step = [&](double along, double across) {
    const auto turned = survey.turned(along, across);
    return std::array{std::round(turned[0]), std::round(turned[1])};
  };
  const auto u = step(shape.bin, 0);
  const auto v = step(0, shape.bin);
  const std::array first{std::round(shape.first_node[0] + by[0]),
                         std::round(shape.first_node[1] + by[1])};
  for (std::size_t t = 0; t < moved.size(); ++t) {
    if (!moved[t]) continue;
    if (!pattern.own_lattice) {
      survey.move(t, by);
      continue;
    }
    const Node n = survey.node(t);
    survey.place(t, {first[0] + n.across * u[0] + n.along * v[0],
                     first[1] + n.across * u[1] + n.along * v[1]});
  }
  return survey;
}

// The sweep's table for one first node.
void sweep_first_node(const FirstNode& first, FirstNodeSweep& out) {
  auto table = std::back_inserter(out.table);
  fmt::format_to(table, "{:<12} {:>5} {:>5} {:>4} |", "pattern", "share", "prec", "turn");
  for (const double shift : kShifts) fmt::format_to(table, " {:5.1f}m", shift);
  fmt::format_to(table, "\n");
  for (const Pattern& pattern : patterns()) {
    for (const double share : kShares) {
      const std::vector<bool> moved = pattern.nodes(share);
      const auto count = std::count(moved.begin(), moved.end(), true);
      const double percent = 100.0 * static_cast<double>(count) / kNodes;
      for (const Precision& precision : kPrecisions) {
        for (const double turn : kTurns) {
          const SurveyShape shape{.first_node = first.at(),
                                  .degrees = turn,
                                  .centimetres = precision.centimetres,
                                  .rounding = precision.rounding};
          fmt::format_to(table, "{:<12} {:4.1f}% {:>5} {:4.0f} |", pattern.name, percent,
                         precision.name, turn);
          for (const double shift : kShifts) {
            double cell = 0;
            for (const double direction : kDirections) {
              const double d =
                  farthest_sound(damaged(shape, pattern, moved, shift, direction), moved);
              if (std::isinf(d)) ++out.tally.refused;
              cell = std::max(cell, d);
            }
            fmt::format_to(table, " {:6.2f}", cell);
            out.tally.add(cell, kGoal, [&] {
              return fmt::format("{} {:.1f}% {} turned {} shifted {} m, {}", pattern.name, percent,
                                 precision.name, turn, shift, first.name());
            });
          }
          fmt::format_to(table, "\n");
        }
      }
    }
  }
}

void BM_PlacementSweep(benchmark::State& state) {
  for (auto _ : state) {
    over_first_nodes(sweep_first_node).report(state, "worst_m", "cells_beyond_1m", "worst cell");
  }
}
BENCHMARK(BM_PlacementSweep)->Unit(benchmark::kSecond)->Iterations(1);

constexpr std::array kSagittas{0.5, 1.0, 1.5, 2.0, 2.5};

// The bow sweep's table for one first node.
void bow_first_node(const FirstNode& first, FirstNodeSweep& out) {
  constexpr double kNoise = 0.01;
  auto table = std::back_inserter(out.table);
  fmt::format_to(table, "{:>7} {:>5} {:>4} |", "rounded", "prec", "turn");
  for (const double sagitta : kSagittas) fmt::format_to(table, " {:13.1f}m", sagitta);
  fmt::format_to(table, "   (stored / fit of all)\n");
  for (const BowWriting writing : {BowWriting::kRoundedOnce, BowWriting::kRoundedTwice}) {
    const char* rounded = writing == BowWriting::kRoundedOnce ? "once" : "twice";
    for (const Precision& precision : kPrecisions) {
      const double tolerance = precision.rounding * std::numbers::sqrt2 / 2;
      for (const double turn : kTurns) {
        const SurveyShape shape{.first_node = first.at(),
                                .degrees = turn,
                                .centimetres = precision.centimetres,
                                .rounding = precision.rounding};
        fmt::format_to(table, "{:>7} {:>5} {:4.0f} |", rounded, precision.name, turn);
        for (const double sagitta : kSagittas) {
          RoundedSurvey survey = kel_parsers::segy::testing::rounded_survey(shape);
          kel_parsers::segy::testing::bow(survey, sagitta, writing);
          const auto stored_at = [&](std::size_t t) { return survey.stored_position(t); };
          const auto every = [](std::size_t) { return true; };
          const auto file = opened(survey);
          const auto fit =
              file ? kel_parsers::segy::fit_grid_to_traces(*file, kLines) : std::nullopt;
          const auto placement = file ? stored_placement(*file) : std::nullopt;
          if (!placement || !fit) {
            ++out.tally.refused;
            fmt::format_to(table, " {:>15}", "refused");
            continue;
          }
          const double stored = farthest_from(*placement, survey, stored_at, every);
          const double all = farthest_from(*fit, survey, stored_at, every);
          const double excess = stored > tolerance * (1 + 1e-3) ? stored - all : 0;
          fmt::format_to(table, " {:6.3f}/{:6.3f}{}", stored, all, excess > kNoise ? "*" : " ");
          out.tally.add(excess, kNoise, [&] {
            return fmt::format("rounded {}, {} turned {} bowed {} m, {}", rounded, precision.name,
                               turn, sagitta, first.name());
          });
        }
        fmt::format_to(table, "\n");
      }
    }
  }
}

// A bowed survey lies on no grid: the table gives, for each way of writing it, precision, turn
// and sagitta, how far the stored grid leaves its farthest trace (as the file stores it) and how
// far the least-squares fit of all traces leaves its own, marked where the stored grid leaves it
// more than a centimetre farther and beyond its precision. The counters give the largest such
// excess and how many cells have one.
void BM_BowSweep(benchmark::State& state) {
  for (auto _ : state) {
    over_first_nodes(bow_first_node)
        .report(state, "largest_excess_m", "cells_beyond_1cm", "largest excess");
  }
}
BENCHMARK(BM_BowSweep)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
