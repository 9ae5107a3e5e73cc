// Where the placement starts, and the one rule it follows.
//
// A survey is written on one node step and turn, and its writer rounds each trace's coordinates
// to their unit, to the nearest (ties either way), toward zero or down: every trace then lies
// within one unit's square of its node, half a unit to either side in X and in Y of a grid (the
// grid itself moved by half a unit where the writer rounds down). Damage moves a group of traces
// together onto a grid of its own: the survey's step and turn displaced, a lattice of another
// step, or lines drifting off. So:
//
//   The step and turn taken is the one under which the fewest grids, each displaced from the
//   others, hold all but a few of the traces within their rounding squares (of as few, the one
//   the traces they hold lie nearest to on average); where no three grids do, the one under
//   which a single grid holds the most. The grid stored is the one of these that holds the most
//   traces, refitted to them; the traces it leaves out are left out and named. Where the
//   least-squares fit of all the traces holds every trace that grid holds within its precision,
//   that fit is stored instead: it places those as well and lies nearer the rest, as a bend
//   that no grid follows does.
//
// (The check in placement_check.cpp stores that grid where it holds more than half of the
// traces within their precision; otherwise the survey lies on no grid, and is placed as a bend.)
//
// Why the fewest grids: a grid tilted or stretched between a moved group and the others holds a
// band of each, which can be more traces than the sound ones, but the rest then lie on no one
// grid of its step and turn; under the groups' own step, one grid per group holds every trace.
// Why the rounding square rather than the precision's circle around it: with the step and turn
// fixed, the count of traces a grid holds in their squares, as the grid moves, rises and falls as
// a pyramid over each group's own grid, as high as the group is large, so that the grid of the
// largest group holds the most; the circle reaches past the square's sides, and a grid between
// two groups little more than the precision apart holds more of both in it than either's own.
// The search works on a sample of the traces drawn the same way on every run; the grid stored is
// refitted to every trace of its group.
#include "robust_grid.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "busiest_point.hpp"
#include "least_squares_grid.hpp"
#include "minimax_grid.hpp"
#include "quadratic_surface.hpp"
#include "trace_sample.hpp"

namespace kel_parsers::segy::detail {
namespace {

// Traces that make no group of their own: one in a hundred, or fewer.
constexpr std::uint64_t kFewPerTrace = 100;
// The survey's own grid and the grids of two groups moved differently.
constexpr std::size_t kMostGroups = 3;
// The traces the groups are found on: a thousand show how groups lie as well as all of them.
constexpr std::size_t kGroupSample = 1024;
// Pairs of traces on one line that a step and turn is agreed by: enough that a group's longest
// pairs, whose rounding pins the step within a fraction of a unit across the survey, are among
// them.
constexpr std::size_t kPairs = 16384;
// Starts of the search: each group needs a start on it, and with half of the traces in one, one
// in four starts rests on three traces of it; the chance that none of these does is below 1e-5.
constexpr int kStarts = 40;
// Refits of a start to the traces it holds: a start on three traces of one group holds most of
// that group after two or three.
constexpr int kStartSteps = 0;
// The steps and turns the groups are sought under, besides the one pairs of traces agree on: the
// survey's own, those of a lattice or drift of a group's own, and a few that starts between
// groups settle on.
constexpr std::size_t kSteps = 8;
// Refits of a group's grid to its traces: one gathers what a grid found on a step a little off
// leaves, the next settles it.
constexpr int kRefits = 3;

std::uint64_t few_of(std::uint64_t traces) {
  return traces / kFewPerTrace;
}

// The half side of the square a trace's coordinates were rounded within.
double half_square(const SurveyPoint& point) {
  return point.tolerance / std::numbers::sqrt2;
}

// The square a trace's coordinates were rounded within, around the first node the trace gives
// under a step and turn.
Square rounding_square(const SurveyPoint& point, const AffineGrid& step) {
  return {{point.at[0] - point.xline * step.x[1] - point.inline_no * step.x[2],
           point.at[1] - point.xline * step.y[1] - point.inline_no * step.y[2]},
          half_square(point)};
}

bool in_rounding_square(const AffineGrid& grid, const SurveyPoint& point) {
  return rounding_square(point, grid).holds({grid.x[0], grid.y[0]});
}

std::uint64_t in_squares(const std::vector<SurveyPoint>& traces, const AffineGrid& grid) {
  return static_cast<std::uint64_t>(std::ranges::count_if(
      traces, [&](const SurveyPoint& point) { return in_rounding_square(grid, point); }));
}

std::uint64_t held_by(const std::vector<SurveyPoint>& traces, const AffineGrid& grid) {
  return static_cast<std::uint64_t>(
      std::ranges::count_if(traces, [&](const SurveyPoint& point) { return grid.holds(point); }));
}

// The corners of the lines a set of traces spans, where two grids are compared, and the finest
// unit among the traces.
class Corners {
 public:
  explicit Corners(const std::vector<SurveyPoint>& traces) {
    for (const SurveyPoint& point : traces) {
      xlines_ = std::max(xlines_, point.xline);
      inlines_ = std::max(inlines_, point.inline_no);
      finest_ = std::min(finest_, point.unit);
    }
  }

  // Two steps and turns this near, a quarter of a unit at every corner, find the same groups.
  bool same_step(const AffineGrid& a, const AffineGrid& b) const {
    return turn(offsets(a, b)) <= finest_ / 4;
  }
  // Two grids less than half a unit apart at every corner hold one group.
  bool same_grid(const AffineGrid& a, const AffineGrid& b) const {
    return separation(offsets(a, b)) < finest_ / 2;
  }

 private:
  CornerOffsets offsets(const AffineGrid& a, const AffineGrid& b) const {
    return corner_offsets(a, b, xlines_, inlines_);
  }

  double xlines_ = 0;
  double inlines_ = 0;
  double finest_ = std::numeric_limits<double>::infinity();
};

// The value most of a set of closed intervals hold, the middle of the first stretch they do;
// none without intervals.
std::optional<double> most_held(std::vector<std::pair<double, int>>& ends) {
  if (ends.empty()) return std::nullopt;
  // Where one interval begins and another ends at one value, both hold it.
  std::ranges::sort(ends, [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second > b.second;
  });
  int count = 0;
  int most = 0;
  double from = 0;
  double to = 0;
  for (std::size_t k = 0; k < ends.size(); ++k) {
    count += ends[k].second;
    if (ends[k].second > 0 && count > most) {
      most = count;
      from = ends[k].first;
      to = k + 1 < ends.size() ? ends[k + 1].first : from;
    }
  }
  return (from + to) / 2;
}

// The step per line number along one axis, in X and in Y, that the most pairs of traces on one
// line of the other axis agree with: two traces of one group, moved or not, lie their lines apart
// times the step, give or take the rounding of both, which bounds the step to an interval that
// narrows as they lie farther apart; a pair across the edge of a moved group adds that group's
// shift and agrees elsewhere, each pair at another place. The lines with the most traces first,
// until there are pairs enough.
std::optional<std::array<double, 2>> agreed_step(std::vector<SurveyPoint> traces,
                                                 double SurveyPoint::*along,
                                                 double SurveyPoint::*line) {
  std::ranges::stable_sort(traces, [&](const SurveyPoint& a, const SurveyPoint& b) {
    return a.*line != b.*line ? a.*line < b.*line : a.*along < b.*along;
  });
  struct Run {
    std::size_t from;
    std::size_t size;
  };
  std::vector<Run> runs;
  for (std::size_t k = 0; k < traces.size();) {
    std::size_t end = k;
    while (end < traces.size() && traces[end].*line == traces[k].*line) ++end;
    runs.push_back({k, end - k});
    k = end;
  }
  std::ranges::stable_sort(runs, [](const Run& a, const Run& b) { return a.size > b.size; });
  std::array<std::vector<std::pair<double, int>>, 2> ends;
  std::size_t pairs = 0;
  for (const Run& run : runs) {
    if (pairs >= kPairs || run.size < 2) break;
    for (std::size_t i = run.from; i < run.from + run.size; ++i) {
      for (std::size_t j = i + 1; j < run.from + run.size; ++j) {
        const double lines = traces[j].*along - traces[i].*along;
        if (!(lines > 0)) continue;
        const double rounding = half_square(traces[i]) + half_square(traces[j]);
        for (std::size_t c = 0; c < 2; ++c) {
          const double apart = traces[j].at[c] - traces[i].at[c];
          ends[c].emplace_back((apart - rounding) / lines, +1);
          ends[c].emplace_back((apart + rounding) / lines, -1);
        }
        ++pairs;
      }
    }
  }
  const auto x = most_held(ends[0]);
  const auto y = most_held(ends[1]);
  if (!x || !y) return std::nullopt;
  return std::array{*x, *y};
}

// The node step and turn the most pairs of traces on one line agree with; the least-squares fit
// of all the traces gives what no such pairs fix.
std::optional<AffineGrid> agreed_step_and_turn(const std::vector<SurveyPoint>& traces) {
  auto step = least_squares_of(each_of(traces), [](const SurveyPoint&) { return true; });
  if (!step) return std::nullopt;
  if (const auto per_xline = agreed_step(traces, &SurveyPoint::xline, &SurveyPoint::inline_no)) {
    step->x[1] = (*per_xline)[0];
    step->y[1] = (*per_xline)[1];
  }
  if (const auto per_inline = agreed_step(traces, &SurveyPoint::inline_no, &SurveyPoint::xline)) {
    step->x[2] = (*per_inline)[0];
    step->y[2] = (*per_inline)[1];
  }
  return step;
}

// The grids that starts settle on when refitted to the traces they hold within their precision:
// a start on three traces of one group holds that group and little more.
std::vector<AffineGrid> group_starts(const std::vector<SurveyPoint>& traces, Random& random) {
  std::vector<AffineGrid> starts;
  const auto start = [&](std::optional<AffineGrid> grid) {
    for (int step = 0; grid && step < kStartSteps; ++step) {
      const auto next = least_squares_of(
          each_of(traces), [&](const SurveyPoint& point) { return grid->holds(point); });
      if (!next || *next == *grid) break;
      grid = next;
    }
    if (grid) starts.push_back(*grid);
  };
  start(least_squares_of(each_of(traces), [](const SurveyPoint&) { return true; }));
  for (int candidate = 0; candidate < kStarts; ++candidate) {
    start(grid_through_spread(traces, random));
  }
  return starts;
}

// The grid of `step` that holds the most of the traces `skipped` leaves in their rounding
// squares, through the middle of their first nodes, which holds them all and, of as many, lies in
// the middle of where the grid may lie; none where it leaves none.
std::optional<AffineGrid> busiest_grid(const std::vector<SurveyPoint>& traces,
                                       const AffineGrid& step, const std::vector<bool>& skipped) {
  std::vector<Square> squares;
  squares.reserve(traces.size());
  for (const SurveyPoint& point : traces) squares.push_back(rounding_square(point, step));
  const auto busiest = busiest_point(squares, skipped);
  if (!busiest) return std::nullopt;
  std::array<double, 2> low{std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::infinity()};
  std::array<double, 2> high{-low[0], -low[1]};
  for (std::size_t k = 0; k < squares.size(); ++k) {
    if (skipped[k] || !squares[k].holds(busiest->at)) continue;
    for (std::size_t c = 0; c < 2; ++c) {
      low[c] = std::min(low[c], squares[k].centre[c]);
      high[c] = std::max(high[c], squares[k].centre[c]);
    }
  }
  AffineGrid grid = step;
  grid.x[0] = (low[0] + high[0]) / 2;
  grid.y[0] = (low[1] + high[1]) / 2;
  return grid;
}

// The grids of one step and turn that hold the most traces in their rounding squares, each of
// those the ones before leave, as long as they hold more than a few: at most kMostGroups of
// them, a grid that lies on one found before taking what that one left at the edge of its
// squares.
std::vector<AffineGrid> grids_under(const std::vector<SurveyPoint>& traces, const AffineGrid& step,
                                    const Corners& corners) {
  const std::uint64_t few = few_of(traces.size());
  std::vector<AffineGrid> grids;
  std::vector<bool> skipped(traces.size(), false);
  for (std::size_t round = 0; round < 2 * kMostGroups; ++round) {
    const auto grid = busiest_grid(traces, step, skipped);
    if (!grid) break;
    std::uint64_t count = 0;
    for (std::size_t k = 0; k < traces.size(); ++k) {
      if (skipped[k] || !in_rounding_square(*grid, traces[k])) continue;
      skipped[k] = true;
      ++count;
    }
    if (count <= few) break;
    if (std::ranges::any_of(grids,
                            [&](const AffineGrid& g) { return corners.same_grid(g, *grid); })) {
      continue;
    }
    if (grids.size() == kMostGroups) break;
    grids.push_back(*grid);
  }
  return grids;
}

// A group's own grid, refitted to its traces: the minimax fit, which leaves every trace of a
// group written at its unit within half a unit in X and in Y however its rounding runs along the
// lines, of the traces `of_group` takes, as long as it holds more in their squares.
template <typename OfGroup>
AffineGrid refitted_on(const std::vector<SurveyPoint>& traces, AffineGrid grid,
                       const OfGroup& of_group) {
  std::uint64_t held = in_squares(traces, grid);
  for (int round = 0; round < kRefits; ++round) {
    std::vector<bool> members(traces.size());
    for (std::size_t k = 0; k < traces.size(); ++k) members[k] = of_group(grid, traces[k]);
    const auto fit = minimax_grid(traces, members);
    if (!fit) break;
    const std::uint64_t count = in_squares(traces, *fit);
    if (count < held) break;
    grid = *fit;
    held = count;
  }
  return grid;
}

// The traces of a grid's group: those in its rounding squares, which gathers a group that another
// overlaps, the other's traces there lying within them too; or those within their precision that
// lie no nearer another group's grid, which parts two groups that touch, moved by a whole unit,
// where a grid a little off takes in a sliver of the other.
bool gathered(const AffineGrid& grid, const SurveyPoint& point) {
  return in_rounding_square(grid, point);
}

bool parted(const AffineGrid& grid, const std::vector<AffineGrid>& others,
            const SurveyPoint& point) {
  const double r = reach(grid, point);
  return r <= 1 && std::ranges::none_of(
                       others, [&](const AffineGrid& other) { return reach(other, point) < r; });
}

// The grid of a group refitted to its traces, gathered or parted from the others, whichever
// holds more in their squares.
AffineGrid own_grid(const std::vector<SurveyPoint>& traces, const AffineGrid& grid,
                    const std::vector<AffineGrid>& others) {
  const AffineGrid by_gathering = refitted_on(traces, grid, gathered);
  if (others.empty()) return by_gathering;
  const AffineGrid by_parting = refitted_on(
      traces, grid,
      [&](const AffineGrid& g, const SurveyPoint& point) { return parted(g, others, point); });
  return in_squares(traces, by_parting) > in_squares(traces, by_gathering) ? by_parting
                                                                           : by_gathering;
}

// Some of the sampled traces, a bit each.
class TraceSet {
 public:
  explicit TraceSet(std::size_t size = 0) : words_((size + 63) / 64, 0) {}

  void insert(std::size_t k) { words_[k / 64] |= std::uint64_t{1} << (k % 64); }
  bool contains(std::size_t k) const { return (words_[k / 64] >> (k % 64) & 1) != 0; }
  std::uint64_t size() const {
    std::uint64_t n = 0;
    for (const std::uint64_t w : words_) n += static_cast<std::uint64_t>(std::popcount(w));
    return n;
  }
  // How many of these `other` lacks.
  std::uint64_t beyond(const TraceSet& other) const {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < words_.size(); ++i) {
      n += static_cast<std::uint64_t>(std::popcount(words_[i] & ~other.words_[i]));
    }
    return n;
  }
  void add(const TraceSet& other) {
    for (std::size_t i = 0; i < words_.size(); ++i) words_[i] |= other.words_[i];
  }

 private:
  std::vector<std::uint64_t> words_;
};

// A grid and the sampled traces in its rounding squares.
struct Group {
  AffineGrid grid;
  TraceSet members;
  std::uint64_t size = 0;
};

Group group_on(const std::vector<SurveyPoint>& traces, const AffineGrid& grid) {
  Group group{grid, TraceSet(traces.size())};
  for (std::size_t k = 0; k < traces.size(); ++k) {
    if (in_rounding_square(grid, traces[k])) group.members.insert(k);
  }
  group.size = group.members.size();
  return group;
}

// The groups found under the step and turn pairs of traces agree on and under those the starts
// that hold the most traces within their precision settle on, each once.
std::vector<Group> found_groups(const std::vector<SurveyPoint>& traces, const Corners& corners,
                                Random& random) {
  struct Start {
    AffineGrid grid;
    std::uint64_t held;
  };
  std::vector<Start> starts;
  for (const AffineGrid& start : group_starts(traces, random)) {
    // Many starts settle on the same step and turn, or nearly.
    if (std::ranges::any_of(starts,
                            [&](const Start& s) { return corners.same_step(s.grid, start); })) {
      continue;
    }
    starts.push_back({start, held_by(traces, start)});
  }
  std::ranges::stable_sort(starts, [](const Start& a, const Start& b) { return a.held > b.held; });
  starts.resize(std::min(starts.size(), kSteps));
  if (const auto agreed = agreed_step_and_turn(traces)) starts.insert(starts.begin(), {*agreed, 0});
  std::vector<Group> found;
  for (const Start& start : starts) {
    const std::vector<AffineGrid> grids = grids_under(traces, start.grid, corners);
    for (std::size_t g = 0; g < grids.size(); ++g) {
      std::vector<AffineGrid> others = grids;
      others.erase(others.begin() + static_cast<std::ptrdiff_t>(g));
      Group group = group_on(traces, own_grid(traces, grids[g], others));
      const auto same = std::ranges::find_if(
          found, [&](const Group& f) { return corners.same_grid(f.grid, group.grid); });
      if (same == found.end()) {
        found.push_back(std::move(group));
      } else if (group.size > same->size) {
        *same = std::move(group);
      }
    }
  }
  return found;
}

// Groups that together hold the traces, each taking those the ones before leave: how many of
// them it takes to hold all but a few (more than kMostGroups where they do not), how many they
// hold, and how near their grids they lie on average, in units squared.
struct Cover {
  std::vector<std::size_t> groups;
  std::size_t needed = kMostGroups + 1;
  std::uint64_t covered = 0;
  double spread = std::numeric_limits<double>::infinity();

  bool explains() const { return needed <= kMostGroups; }

  // Fewer groups holding all but a few, then more traces held, then nearer.
  bool beats(const Cover& other) const {
    if (needed != other.needed) return needed < other.needed;
    if (covered != other.covered) return covered > other.covered;
    return spread < other.spread;
  }
};

// From each group first, the group that takes the most of what is left next.
std::optional<Cover> best_cover(const std::vector<SurveyPoint>& traces,
                                const std::vector<Group>& groups) {
  const std::uint64_t few = few_of(traces.size());
  std::optional<Cover> best;
  for (std::size_t first = 0; first < groups.size(); ++first) {
    Cover cover;
    TraceSet held(traces.size());
    std::vector<std::size_t> taker(traces.size(), groups.size());
    std::size_t next = first;
    while (true) {
      cover.groups.push_back(next);
      for (std::size_t k = 0; k < traces.size(); ++k) {
        if (taker[k] == groups.size() && groups[next].members.contains(k)) taker[k] = next;
      }
      held.add(groups[next].members);
      cover.covered = held.size();
      if (cover.covered + few >= traces.size()) {
        cover.needed = cover.groups.size();
        break;
      }
      if (cover.groups.size() == kMostGroups) break;
      std::uint64_t most = 0;
      for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::uint64_t more = groups[g].members.beyond(held);
        if (more > most) {
          most = more;
          next = g;
        }
      }
      if (most <= few) break;
    }
    double sum = 0;
    for (std::size_t k = 0; k < traces.size(); ++k) {
      if (taker[k] == groups.size()) continue;
      const auto node = groups[taker[k]].grid.node(traces[k].xline, traces[k].inline_no);
      const double dx = (traces[k].at[0] - node[0]) / traces[k].unit;
      const double dy = (traces[k].at[1] - node[1]) / traces[k].unit;
      sum += dx * dx + dy * dy;
    }
    if (cover.covered > 0) cover.spread = sum / static_cast<double>(cover.covered);
    if (!best || cover.beats(*best)) best = std::move(cover);
  }
  return best;
}

// The grid the rule takes, and the grids of the other groups that explain the survey with it.
struct Found {
  AffineGrid grid;
  std::vector<AffineGrid> others;
  // Whether a few groups hold all but a few of the traces.
  bool explained = false;
};

std::optional<Found> found_grid(const std::vector<SurveyPoint>& sample, Random& random) {
  const Corners corners(sample);
  const std::vector<Group> groups = found_groups(sample, corners, random);
  const auto largest = [&](const std::vector<std::size_t>& indices) {
    std::optional<std::size_t> most;
    for (const std::size_t g : indices) {
      if (!most || groups[g].size > groups[*most].size) most = g;
    }
    return most;
  };
  const auto cover = best_cover(sample, groups);
  if (cover && cover->explains()) {
    const std::size_t first = *largest(cover->groups);
    Found found{groups[first].grid, {}, true};
    for (const std::size_t g : cover->groups) {
      if (g != first) found.others.push_back(groups[g].grid);
    }
    return found;
  }
  std::vector<std::size_t> all(groups.size());
  for (std::size_t g = 0; g < all.size(); ++g) all[g] = g;
  if (const auto first = largest(all)) return Found{groups[*first].grid, {}};
  // No group of more than a few: the start that holds the most within their precision, which the
  // survey is placed as a bend or refused by.
  std::optional<AffineGrid> holding_most;
  std::uint64_t most = 0;
  for (const AffineGrid& start : group_starts(sample, random)) {
    if (const std::uint64_t held = held_by(sample, start); !holding_most || held > most) {
      holding_most = start;
      most = held;
    }
  }
  if (!holding_most) return std::nullopt;
  return Found{*holding_most, {}};
}

std::uint64_t held_by(const SurveyPoints& points, const AffineGrid& grid) {
  std::uint64_t held = 0;
  points.each_live([&](const SurveyPoint& point) { held += grid.holds(point) ? 1 : 0; });
  return held;
}

// Whether the traces lie on a smooth surface of their lines within about the rounding of their
// coordinates, as a bend's do: the root mean square distance, in units, of a position rounded to
// whole units in X and in Y from where it was is the root of a sixth, each rounding adding a
// twelfth of a unit squared in each coordinate; a tenth more leaves room for the scatter of that
// mean over a few hundred traces. Traces rounded twice, or groups moved off the rest, scatter
// more.
bool on_a_bend(const std::vector<SurveyPoint>& sample) {
  static const double kRoundedOnce = 1.1 * std::sqrt(2.0 / 12.0);
  const auto scatter = scatter_about_quadratic(sample);
  return scatter && *scatter <= kRoundedOnce;
}

// A least-squares fit of a group can leave traces whose rounding runs in step just beyond their
// precision, where the minimax fit of the same traces leaves every one within half a unit: that
// fit is taken where it holds more.
template <typename OfGroup>
RobustGrid fitted_to(const SurveyPoints& points, const AffineGrid& grid, const OfGroup& of_group) {
  const auto of = [&](const SurveyPoint& point) { return of_group(grid, point); };
  const AffineGrid fit =
      least_squares_of([&](auto visit) { points.each_live(visit); }, of).value_or(grid);
  RobustGrid best{fit, 0};
  bool missed = false;
  points.each_live([&](const SurveyPoint& point) {
    const bool holds = fit.holds(point);
    best.held += holds ? 1 : 0;
    missed = missed || (!holds && of(point));
  });
  if (!missed) return best;
  const auto minimax = minimax_grid(points, of);
  if (!minimax) return best;
  if (const std::uint64_t held = held_by(points, *minimax); held > best.held) {
    best = {*minimax, held};
  }
  return best;
}

// The grid refitted to every live trace of its group, gathered or parted, whichever holds more.
RobustGrid refitted(const SurveyPoints& points, const Found& found) {
  const RobustGrid by_gathering = fitted_to(points, found.grid, gathered);
  if (found.others.empty()) return by_gathering;
  const RobustGrid by_parting =
      fitted_to(points, found.grid, [&](const AffineGrid& grid, const SurveyPoint& point) {
        return parted(grid, found.others, point);
      });
  return by_parting.held > by_gathering.held ? by_parting : by_gathering;
}

}  // namespace

std::optional<RobustGrid> robust_grid(const SurveyPoints& points) {
  if (points.live_count() < 3) return std::nullopt;
  Random random;
  const auto sample = sample_of(points, random, [](const SurveyPoint&) { return true; });
  const auto group_sample = sample_of(sample, kGroupSample, random);
  const auto found = found_grid(group_sample, random);
  if (!found) return std::nullopt;
  RobustGrid fit = refitted(points, *found);
  fit.bend = !found->explained && on_a_bend(group_sample);
  const auto all = least_squares_of([&](auto visit) { points.each_live(visit); },
                                    [](const SurveyPoint&) { return true; });
  if (!all || *all == fit.grid) return fit;
  RobustGrid by_all{*all, 0, fit.bend};
  bool holds_the_grids = true;
  points.each_live([&](const SurveyPoint& point) {
    const bool holds = all->holds(point);
    by_all.held += holds ? 1 : 0;
    holds_the_grids = holds_the_grids && (holds || !fit.grid.holds(point));
  });
  return holds_the_grids ? by_all : fit;
}

}  // namespace kel_parsers::segy::detail
