// Where the placement starts, and the rule it follows:
//
//   The grid a majority of the live traces lie on within the precision of their coordinates is
//   stored, and the traces it leaves out are left out and named, whatever moved them: a group
//   moved together, a lattice of its own or lines drifting off are never taken for a bend. Only
//   where the traces it leaves out are more than a few and every trace lies on one smooth surface
//   of its lines, scattered about it no more than coordinates rounded once scatter (or a little
//   more, and fewer traces lie within their rounding of that grid than of a bend's fit), and they
//   lie within their rounding of no grid of their own, more than two precisions off somewhere,
//   that with the grid lies nearer to the traces than that surface, are they a bend that no grid
//   follows; then, as where no grid holds a majority, placement_check.cpp places the survey by the
//   least-squares fit of its traces, and refuses it only where that fit holds no majority within
//   half a node step.
//
// Finding that grid: counting the traces a grid holds does not find it where a minority moved off
// the grid by a few times the coordinates' precision lies near it, nor does least trimmed squares:
// a grid tilted between the two groups holds a band of each, more traces than the sound ones, and
// the nearer half of those lies nearer than the sound traces' rounding lets theirs. What sets the
// sound grid apart is that the traces it leaves out lie on a grid of their own, where a tilted grid
// leaves out parts of both groups that no one grid holds. So the grids that starts of the search
// settle on are each paired with the grid of the traces they leave out, and the pair that together
// holds the most traces (of as many, the nearer) is taken, or the pair that keeps more than a few
// more of them within their rounding square, where one grid alone leaves out more than a few,
// refitted with one node step for both where that holds as many, as a group moved whole keeps the
// survey's step; of the two, the grid more traces lie nearer to is the placement's, refitted by
// least squares to its own traces (those within their precision of it and no nearer to the other's
// nodes, or, where more traces then lie within their rounding square, those at nodes too far from
// the other's for one trace to be held by both), with a minimax polish where that fit leaves some
// of them just beyond their precision, the other group's traces among them set aside. A grid that
// then holds traces outside their rounding square is moved to take in the nearest traces that fit
// within it with those inside, where it lets none of its traces go, and, where it still holds some,
// to the grid more traces lie within their square of, where that holds no more of the other group's
// traces or brings more of the rest within their square, and takes in the nearest again. The search
// works on a sample of the traces drawn the same way on every run.
#include "robust_grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "least_squares_grid.hpp"
#include "minimax_grid.hpp"
#include "quadratic_surface.hpp"
#include "trimmed_squares.hpp"

namespace kel_parsers::segy::detail {
namespace {

// Traces that make no group of their own: one in a hundred, or fewer.
constexpr std::uint64_t kFewPerTrace = 100;
// Starts of the search: each pair needs a start on either group, and with half of the traces in
// each, one in four starts rests on three traces of one group; the chance that none of these
// does is below 1e-5.
constexpr int kStarts = 40;
// Refits of a start to the traces it holds: a start on three traces of one group holds most of
// that group after two or three.
constexpr int kGroupSteps = 3;
// The traces the pairs are compared on: the pair of two groups' grids holds them all, a pair of
// grids tilted between the groups leaves a share of them out, which a few hundred traces show as
// well as all of them.
constexpr std::size_t kPairSample = 512;
// The search for the grid of the traces a start leaves out: a group that lies on a grid of its
// own is found from any few of its traces.
constexpr SearchWidth kOtherGroup{.starts = 2, .kept = 1, .steps = 2};
// Refits of a pair of grids to the traces nearer each: the first gives back most of what a tilt
// took in, the second settles the rest.
constexpr int kRefits = 2;
// Refits of a pair with one node step: the groups settle within a few.
constexpr int kOneStepRounds = 8;

std::vector<SurveyPoint> left_out_of(const std::vector<SurveyPoint>& traces,
                                     const AffineGrid& grid) {
  std::vector<SurveyPoint> out;
  for (const SurveyPoint& point : traces) {
    if (!grid.holds(point)) out.push_back(point);
  }
  return out;
}

// Whether `point` is `grid`'s own: within its precision, and no nearer to `rival`'s nodes. Where a
// group moved by little more than the precision lies beside the others, each of the two grids
// holds a share of the other's traces too.
bool owns(const AffineGrid& grid, const AffineGrid& rival, const SurveyPoint& point) {
  const double r = reach(grid, point);
  return r <= 1 && r <= reach(rival, point);
}

// The traces `grid` owns against `rival`: the grid that holds more can be the smaller group's.
std::uint64_t own_of(const std::vector<SurveyPoint>& traces, const AffineGrid& grid,
                     const AffineGrid& rival) {
  std::uint64_t own = 0;
  for (const SurveyPoint& point : traces) own += owns(grid, rival, point) ? 1 : 0;
  return own;
}

// Whether more traces lie nearer to `other` than to `first`, each refitted to the traces it alone
// holds: the traces both hold draw each grid toward the other group, and where the groups are
// near in size, the smaller one's grid, so drawn, can have more of them nearer.
bool other_is_the_majoritys(const std::vector<SurveyPoint>& traces, AffineGrid first,
                            AffineGrid other) {
  for (int round = 0; round < kRefits; ++round) {
    const auto first_alone = least_squares_of(each_of(traces), [&](const SurveyPoint& point) {
      return first.holds(point) && !other.holds(point);
    });
    const auto other_alone = least_squares_of(each_of(traces), [&](const SurveyPoint& point) {
      return other.holds(point) && !first.holds(point);
    });
    first = first_alone.value_or(first);
    other = other_alone.value_or(other);
  }
  return own_of(traces, other, first) > own_of(traces, first, other);
}

std::uint64_t few_of(std::uint64_t traces) {
  return traces / kFewPerTrace;
}

// Whether `fit` leaves out no more than a few of the live traces: one such grid places the survey
// by itself.
bool places_by_itself(const SurveyPoints& points, const RobustGrid& fit) {
  return points.live_count() - fit.held <= few_of(points.live_count());
}

// The corners of the lines a set of traces spans, where two grids are compared, and the finest
// precision among the traces.
class Corners {
 public:
  explicit Corners(const std::vector<SurveyPoint>& traces) {
    for (const SurveyPoint& point : traces) {
      xlines_ = std::max(xlines_, point.xline);
      inlines_ = std::max(inlines_, point.inline_no);
      finest_ = std::min(finest_, point.tolerance);
    }
  }

  // Two grids this near at every corner hold the same traces, give or take a few at the edge of
  // their precision.
  bool alike(const AffineGrid& a, const AffineGrid& b) const {
    return separation(corner_offsets(a, b, xlines_, inlines_)) <= finest_ * kAlike;
  }

 private:
  static constexpr double kAlike = 0.25;

  double xlines_ = 0;
  double inlines_ = 0;
  double finest_ = std::numeric_limits<double>::infinity();
};

// Whether `point` lies within half its unit of its node in X and in Y, as a regular survey's
// trace written at that unit does: the square its tolerance's circle is drawn around.
bool within_rounding(const AffineGrid& grid, const SurveyPoint& point) {
  const auto node = grid.node(point.xline, point.inline_no);
  const double half = point.tolerance / std::numbers::sqrt2;
  return std::abs(point.at[0] - node[0]) <= half && std::abs(point.at[1] - node[1]) <= half;
}

// The weighted sums of one group's traces that a fit of one node step shared by several groups,
// each with a first node of its own, needs; each trace weighs as least_squares_grid.hpp weighs it.
struct GroupSums {
  double w = 0;
  double i = 0;
  double j = 0;
  std::array<double, 2> at{};
  double ii = 0;
  double ij = 0;
  double jj = 0;
  std::array<double, 2> i_at{};
  std::array<double, 2> j_at{};

  void add(const SurveyPoint& point) {
    const double weight = 1 / (point.unit * point.unit);
    w += weight;
    i += weight * point.xline;
    j += weight * point.inline_no;
    ii += weight * point.xline * point.xline;
    ij += weight * point.xline * point.inline_no;
    jj += weight * point.inline_no * point.inline_no;
    for (std::size_t c = 0; c < 2; ++c) {
      at[c] += weight * point.at[c];
      i_at[c] += weight * point.xline * point.at[c];
      j_at[c] += weight * point.inline_no * point.at[c];
    }
  }
};

// The least-squares grids of groups of traces that share one node step: the step from the
// traces' spread about their own group's mean, each group's first node from its mean. None where
// a group is empty or the groups' lines fix no step.
template <std::size_t N>
std::optional<std::array<AffineGrid, N>> with_one_step(const std::array<GroupSums, N>& groups) {
  double ii = 0;
  double ij = 0;
  double jj = 0;
  std::array<double, 2> i_at{};
  std::array<double, 2> j_at{};
  for (const GroupSums& g : groups) {
    if (!(g.w > 0)) return std::nullopt;
    ii += g.ii - g.i * g.i / g.w;
    ij += g.ij - g.i * g.j / g.w;
    jj += g.jj - g.j * g.j / g.w;
    for (std::size_t c = 0; c < 2; ++c) {
      i_at[c] += g.i_at[c] - g.i * g.at[c] / g.w;
      j_at[c] += g.j_at[c] - g.j * g.at[c] / g.w;
    }
  }
  const double det = ii * jj - ij * ij;
  if (!(std::abs(det) > 0) || !std::isfinite(det)) return std::nullopt;
  std::array<std::array<double, 2>, 2> step{};  // [coordinate][per crossline, per inline]
  for (std::size_t c = 0; c < 2; ++c) {
    step[c] = {(jj * i_at[c] - ij * j_at[c]) / det, (ii * j_at[c] - ij * i_at[c]) / det};
  }
  std::array<AffineGrid, N> grids{};
  for (std::size_t k = 0; k < N; ++k) {
    const GroupSums& g = groups[k];
    const auto first = [&](std::size_t c) {
      return (g.at[c] - step[c][0] * g.i - step[c][1] * g.j) / g.w;
    };
    grids[k] = {{first(0), step[0][0], step[0][1]}, {first(1), step[1][0], step[1][1]}};
  }
  return grids;
}

// A grid, the grid of the traces it leaves out, how many traces the two hold together, and how
// near their nodes they lie: the sum of their squared reaches from the nearer of the two.
struct GridPair {
  AffineGrid first;
  std::optional<AffineGrid> other;
  std::uint64_t together = 0;
  // The traces within their rounding square of either grid.
  std::uint64_t within = 0;
  double nearness = 0;

  // Each grid refitted to the traces it holds that lie nearer to it than to the other, so that a
  // grid tilted to take in the edge of the other group gives it back.
  void refit_apart(const std::vector<SurveyPoint>& traces) {
    for (int round = 0; round < kRefits && other; ++round) {
      const auto first_own = least_squares_of(
          each_of(traces), [&](const SurveyPoint& point) { return owns(first, *other, point); });
      const auto other_own = least_squares_of(each_of(traces), [&](const SurveyPoint& point) {
        const double to_other = reach(*other, point);
        return to_other <= 1 && to_other < reach(first, point);
      });
      first = first_own.value_or(first);
      other = other_own.value_or(*other);
    }
  }

  // The two grids refitted with one node step, as a group moved whole keeps the survey's: where
  // the pair holds as many traces so, it stands for the survey and its moved group. Each grid is
  // refitted to the traces it holds that lie no nearer to the other.
  void refit_with_one_step(const std::vector<SurveyPoint>& traces) {
    if (!other) return;
    measure(traces);
    GridPair tried = *this;
    for (int round = 0; round < kOneStepRounds; ++round) {
      std::array<GroupSums, 2> groups;
      for (const SurveyPoint& point : traces) {
        const double to_first = reach(tried.first, point);
        const double to_other = reach(*tried.other, point);
        if (to_first <= 1 && to_first <= to_other) {
          groups[0].add(point);
        } else if (to_other <= 1) {
          groups[1].add(point);
        }
      }
      const auto grids = with_one_step(groups);
      if (!grids) return;
      tried.first = (*grids)[0];
      tried.other = (*grids)[1];
    }
    tried.measure(traces);
    if (tried.together >= together) *this = tried;
  }

  void measure(const std::vector<SurveyPoint>& traces) {
    together = 0;
    within = 0;
    nearness = 0;
    for (const SurveyPoint& point : traces) {
      within += within_rounding(first, point) || (other && within_rounding(*other, point)) ? 1 : 0;
      const double to_first = reach(first, point);
      const bool by_other = other && reach(*other, point) < to_first;
      const double r = by_other ? reach(*other, point) : to_first;
      if (!(r <= 1)) continue;
      ++together;
      nearness += r * r;
    }
  }

  // More traces held together; among as many, nearer: where the coordinates' rounding leaves
  // room, grids tilted a little from the two groups' can hold every trace between them as well.
  bool beats(const GridPair& pair) const {
    if (together != pair.together) return together > pair.together;
    return nearness < pair.nearness;
  }
};

// The grids that starts settle on over a sample of the traces, and the best one alone or paired.
class GroupSearch {
 public:
  GroupSearch(const std::vector<SurveyPoint>& traces, Random& random)
      : traces_(&traces),
        random_(&random),
        few_(sample_of(traces, kPairSample, random)),
        corners_(few_) {
    for (const AffineGrid& start : group_starts()) {
      // Many starts settle on the same grid, or nearly.
      if (std::ranges::any_of(
              settled_, [&](const AffineGrid& grid) { return corners_.alike(grid, start); })) {
        continue;
      }
      settled_.push_back(start);
      GridPair alone{start, std::nullopt};
      alone.measure(few_);
      if (!alone_ || alone.beats(*alone_)) alone_ = alone;
    }
  }

  // The grid that holds the most of the sample alone.
  std::optional<AffineGrid> alone() const {
    if (!alone_) return std::nullopt;
    return alone_->first;
  }

  // The pair that holds the most of the sample together, or the one that keeps more than a few
  // more of it within their rounding square, refitted on every sampled trace, its grid that more
  // traces lie nearer to first; none where no grid leaves out traces that lie on a grid of their
  // own. A pair tilted between the groups holds a band of each within the circle of their
  // precision, whose rim reaches past their rounding square, where the groups' own grids keep
  // their traces within it; but a least-squares fit's small tilt moves a few traces across the
  // square's edge, so between pairs that differ by no more, the square does not decide.
  std::optional<GridPair> pair() {
    std::optional<GridPair> best;
    std::optional<GridPair> most_within;
    for (const AffineGrid& grid : settled_) {
      const GridPair pair = paired(grid);
      if (!pair.other) continue;
      if (!best || pair.beats(*best)) best = pair;
      if (!most_within || pair.within > most_within->within ||
          (pair.within == most_within->within && pair.beats(*most_within))) {
        most_within = pair;
      }
    }
    if (!best) return std::nullopt;
    if (most_within->within > best->within + few_of(few_.size())) best = most_within;
    best->refit_apart(*traces_);
    best->refit_with_one_step(*traces_);
    if (other_is_the_majoritys(*traces_, best->first, *best->other)) {
      std::swap(best->first, *best->other);
    }
    return best;
  }

 private:
  // The grids the starts settle on when refitted to the traces they hold: the grid of a group of
  // traces that lies on a grid of its own holds that group and no more, and stays where it is.
  std::vector<AffineGrid> group_starts() {
    std::vector<AffineGrid> starts;
    const auto start = [&](std::optional<AffineGrid> grid) {
      for (int step = 0; grid && step < kGroupSteps; ++step) {
        const auto next = least_squares_of(
            each_of(few_), [&](const SurveyPoint& point) { return grid->holds(point); });
        if (!next || *next == *grid) break;
        grid = next;
      }
      if (grid) starts.push_back(*grid);
    };
    start(least_squares_of(each_of(few_), [](const SurveyPoint&) { return true; }));
    for (int candidate = 0; candidate < kStarts; ++candidate) {
      start(grid_through_spread(few_, *random_));
    }
    return starts;
  }

  // `first` with the grid of the sampled traces it leaves out, where those lie on one.
  GridPair paired(const AffineGrid& first) {
    GridPair pair{first, std::nullopt};
    if (const auto other = trimmed_search(left_out_of(few_, first), *random_, half_, kOtherGroup)) {
      pair.other = other->grid;
    }
    pair.refit_apart(few_);
    pair.measure(few_);
    return pair;
  }

  const std::vector<SurveyPoint>* traces_;
  Random* random_;
  std::vector<SurveyPoint> few_;
  Corners corners_;
  NearerHalf half_;
  std::vector<AffineGrid> settled_;
  std::optional<GridPair> alone_;
};

// The least-squares grid of the live traces `select` accepts; none where they fix none.
template <typename Select>
std::optional<AffineGrid> live_fit(const SurveyPoints& points, Select select) {
  return least_squares_of([&](auto visit) { points.each_live(visit); }, select);
}

// The least-squares grid of the live traces `select` accepts; `grid` itself where they fix none.
template <typename Select>
AffineGrid refitted(const SurveyPoints& points, const AffineGrid& grid, Select select) {
  return live_fit(points, select).value_or(grid);
}

// How far `point` lies from `grid`'s node for its lines in X and in Y, in its unit.
std::array<double, 2> unit_errors(const AffineGrid& grid, const SurveyPoint& point) {
  const auto node = grid.node(point.xline, point.inline_no);
  return {std::abs(point.at[0] - node[0]) / point.unit,
          std::abs(point.at[1] - node[1]) / point.unit};
}

// The sampled traces `fitted` marks that lie at `grid`'s largest error among them, in X or in Y,
// for each axis whose largest error `counts` accepts: a minimax fit's support, one of which holds
// it where it is.
template <typename Counts>
std::vector<std::size_t> at_level(const std::vector<SurveyPoint>& sample, const AffineGrid& grid,
                                  const std::vector<bool>& fitted, Counts counts) {
  std::array<double, 2> level{};
  for (std::size_t k = 0; k < sample.size(); ++k) {
    if (!fitted[k]) continue;
    const auto e = unit_errors(grid, sample[k]);
    for (std::size_t c = 0; c < 2; ++c) level[c] = std::max(level[c], e[c]);
  }
  std::vector<std::size_t> at;
  for (std::size_t k = 0; k < sample.size(); ++k) {
    if (!fitted[k]) continue;
    const auto e = unit_errors(grid, sample[k]);
    for (std::size_t c = 0; c < 2; ++c) {
      if (counts(level[c]) && e[c] >= level[c] * (1 - 1e-9)) {
        at.push_back(k);
        break;
      }
    }
  }
  return at;
}

// The minimax fit of the sampled traces `marked` marks.
std::optional<AffineGrid> minimax_of_marked(const std::vector<SurveyPoint>& sample,
                                            const std::vector<bool>& marked) {
  return minimax_grid(sample, [&](const SurveyPoint& point) {
    return static_cast<bool>(marked[static_cast<std::size_t>(&point - sample.data())]);
  });
}

// The minimax fit of the sampled traces `fitted` marks that keeps each of them within its rounding,
// where traces of another group lie among them: no fit keeps every one of those within its
// rounding, and one of them is always among the traces at the fit's level in the axis it exceeds
// it in (Sim and Hartley's observation), so those traces are set aside (unmarked) and the rest
// fitted again, a few rounds at most. None where the traces left fix no fit or the rounds run out.
std::optional<AffineGrid> minimax_of_marked_setting_aside(const std::vector<SurveyPoint>& sample,
                                                          std::vector<bool>& fitted) {
  // Rounds of setting aside: each sets aside at least one trace of another group.
  constexpr int kAsideRounds = 8;
  const auto beyond = [](double level) { return level > 0.5 * (1 + 1e-9); };
  for (int round = 0; round < kAsideRounds; ++round) {
    const auto minimax = minimax_of_marked(sample, fitted);
    if (!minimax) return std::nullopt;
    const auto aside = at_level(sample, *minimax, fitted, beyond);
    if (aside.empty()) return minimax;
    for (const std::size_t k : aside) fitted[k] = false;
  }
  return std::nullopt;
}

// The same over the sampled traces within their precision of `fit`, but for those `other` holds.
std::optional<AffineGrid> minimax_setting_aside(const std::vector<SurveyPoint>& sample,
                                                const AffineGrid& fit,
                                                const std::optional<AffineGrid>& other) {
  std::vector<bool> fitted(sample.size());
  for (std::size_t k = 0; k < sample.size(); ++k) {
    fitted[k] = reach(fit, sample[k]) <= 1 && !(other && other->holds(sample[k]));
  }
  return minimax_of_marked_setting_aside(sample, fitted);
}

// A least-squares fit can leave traces whose rounding runs in step just beyond their precision;
// the minimax fit takes its place where it holds more: the minimax fit of the traces the
// least-squares fit holds, or of those and the ones it leaves within twice their precision,
// which a rounded regular survey's traces all are, but for those the other group's grid holds.
// It is taken only where it leaves every trace it was fitted to within the rounding of its
// coordinates: traces of another group near the fit would draw it toward themselves, which no
// rounding explains. Where they do, the minimax fit with those traces set aside is taken where it
// holds more traces and at least as many within their rounding square, or as many and more within
// it.
RobustGrid polished(const SurveyPoints& points, const std::vector<SurveyPoint>& sample,
                    const AffineGrid& fit, const std::optional<AffineGrid>& other) {
  constexpr double kNearMiss = 2;
  RobustGrid best{fit, 0};
  bool near_miss = false;
  points.each_live([&](const SurveyPoint& point) {
    const double r = reach(fit, point);
    best.held += r <= 1 ? 1 : 0;
    near_miss = near_miss || (r > 1 && r <= kNearMiss);
  });
  // Traces far beyond their precision stay beyond it under any fit of the others.
  if (!near_miss) return best;
  for (const double reach_limit : {1.0, kNearMiss}) {
    const auto fitted = [&](const SurveyPoint& point) {
      return reach(fit, point) <= reach_limit && !(other && other->holds(point));
    };
    const auto minimax = minimax_grid(points, fitted);
    if (!minimax) continue;
    std::uint64_t held = 0;
    bool rounded = true;
    points.each_live([&](const SurveyPoint& point) {
      held += minimax->holds(point) ? 1 : 0;
      rounded = rounded && (!fitted(point) || within_rounding(*minimax, point));
    });
    if (rounded && held > best.held) best = {*minimax, held};
  }
  if (const auto aside = minimax_setting_aside(sample, fit, other)) {
    std::uint64_t held = 0;
    std::int64_t more_within = 0;
    points.each_live([&](const SurveyPoint& point) {
      held += aside->holds(point) ? 1 : 0;
      more_within +=
          (within_rounding(*aside, point) ? 1 : 0) - (within_rounding(best.grid, point) ? 1 : 0);
    });
    // Either more traces held and no fewer within their rounding square, or the other way round.
    const bool more_held = held > best.held;
    if ((more_held && more_within >= 0) || (held == best.held && more_within > 0)) {
      best = {*aside, held};
    }
  }
  return best;
}

// Whether `grid` keeps each sampled trace `taken` marks within its rounding square.
bool keeps_within_rounding(const AffineGrid& grid, const std::vector<SurveyPoint>& sample,
                           const std::vector<bool>& taken) {
  for (std::size_t k = 0; k < sample.size(); ++k) {
    if (taken[k] && !within_rounding(grid, sample[k])) return false;
  }
  return true;
}

// Whether `grid` holds sampled traces outside their rounding square: a regular survey's grid holds
// none.
bool off_its_rounding(const AffineGrid& grid, const std::vector<SurveyPoint>& sample) {
  return std::ranges::any_of(sample, [&](const SurveyPoint& point) {
    return grid.holds(point) && !within_rounding(grid, point);
  });
}

// A grid that holds traces outside their rounding square lies off the grid their rounding was
// made from: where a group moved by little more than the precision lies beside the sound traces, a
// fit of the traces near the grid is drawn toward that group's nearest ones, and sound traces fall
// just beyond their precision. So the traces within a unit of their nodes in X and in Y are taken
// in, nearest first, each where the minimax fit of those taken, the traces within their rounding
// square to begin with, still keeps every one of them within it: a moved trace among the nearest
// rarely fits with all the others, a sound one always does. The grid so moved is kept only where
// it leaves none of the traces the grid held beyond their precision.
RobustGrid squared_up(const SurveyPoints& points, const std::vector<SurveyPoint>& sample,
                      const RobustGrid& fit) {
  // Traces beyond their rounding square tried, nearest first: a grid drawn a little off leaves a
  // few dozen sound traces just beyond it.
  constexpr std::size_t kTriedBeyond = 64;
  if (!off_its_rounding(fit.grid, sample)) return fit;
  AffineGrid grid = fit.grid;
  std::vector<bool> taken(sample.size());
  std::vector<std::pair<double, std::size_t>> beyond;
  for (std::size_t k = 0; k < sample.size(); ++k) {
    const SurveyPoint& point = sample[k];
    taken[k] = within_rounding(grid, point);
    const auto errors = unit_errors(grid, point);
    const double off_node = std::max(errors[0], errors[1]);
    if (!taken[k] && off_node <= 1) beyond.emplace_back(off_node, k);
  }
  std::ranges::sort(beyond);
  if (beyond.size() > kTriedBeyond) beyond.resize(kTriedBeyond);
  for (const auto& [off_node, k] : beyond) {
    taken[k] = true;
    const auto minimax = minimax_of_marked(sample, taken);
    if (minimax && keeps_within_rounding(*minimax, sample, taken)) {
      grid = *minimax;
    } else {
      taken[k] = false;
    }
  }
  if (grid == fit.grid) return fit;
  std::uint64_t held = 0;
  bool lets_go = false;
  points.each_live([&](const SurveyPoint& point) {
    const bool holds = grid.holds(point);
    held += holds ? 1 : 0;
    lets_go = lets_go || (!holds && fit.grid.holds(point));
  });
  if (lets_go) return fit;
  return {grid, held, fit.bend};
}

// Marks the sampled traces within their rounding square of `grid`; how many they are.
std::size_t mark_within_rounding(const AffineGrid& grid, const std::vector<SurveyPoint>& sample,
                                 std::vector<bool>& within) {
  std::size_t count = 0;
  for (std::size_t k = 0; k < sample.size(); ++k) {
    within[k] = within_rounding(grid, sample[k]);
    count += within[k] ? 1 : 0;
  }
  return count;
}

// A grid still off its traces' rounding once squared up is penned in by the moved traces among
// those it keeps within their rounding square: taking in the nearest traces one at a time cannot
// move it past them. So it moves to the grid more traces lie within their square of: the minimax
// fit of those within it, or the minimax fit of those without one of the traces that fit rests
// on; and again from there. Where a group lies on a grid of its own beside it, the grid is kept
// where the move holds more of that group's traces than before and brings no more of the traces
// off that group's grid within their square: with coordinates rounded one way only, a grid
// stretched toward the group can keep every sound trace within its square and lie farther from
// where they were written than their rounding allows, gaining only the group's traces, where a move
// that brings more of the traces off the group's grid within their square moves toward their own
// rounding, though a few of the group's traces near it come within reach.
RobustGrid most_within_rounding(const SurveyPoints& points, const std::vector<SurveyPoint>& sample,
                                const RobustGrid& fit, const std::optional<AffineGrid>& other) {
  // Moves at most: each takes in more traces, and most searches settle within a few.
  constexpr int kMoves = 8;
  // The traces a fit rests on that are left out in turn: a minimax fit of a few hundred traces
  // rests on a few of them, and where many tie, the first eight hold drawn surveys that four
  // do not.
  constexpr std::size_t kSupportTried = 8;
  if (!off_its_rounding(fit.grid, sample)) return fit;
  // A grid that places the survey by itself stays, however many traces lie within their square of
  // another: where a group moved by about a unit was rounded again, a grid between the groups holds
  // every trace within its precision, and the grid more traces lie within their square of holds the
  // moved group and leaves out a share of the sound traces.
  if (places_by_itself(points, fit)) return fit;
  AffineGrid grid = fit.grid;
  std::vector<bool> within(sample.size());
  std::size_t count = mark_within_rounding(grid, sample, within);
  std::vector<bool> tried(sample.size());
  for (int move = 0; move < kMoves; ++move) {
    const auto minimax = minimax_of_marked(sample, within);
    if (!minimax) break;
    std::optional<AffineGrid> best;
    std::size_t best_count = count;
    const auto consider = [&](const std::optional<AffineGrid>& candidate) {
      if (!candidate) return;
      const std::size_t n = mark_within_rounding(*candidate, sample, tried);
      if (n > best_count) {
        best = candidate;
        best_count = n;
      }
    };
    consider(minimax);
    auto support = at_level(sample, *minimax, within, [](double) { return true; });
    if (support.size() > kSupportTried) support.resize(kSupportTried);
    for (const std::size_t k : support) {
      within[k] = false;
      consider(minimax_of_marked(sample, within));
      within[k] = true;
    }
    if (!best) break;
    grid = *best;
    count = mark_within_rounding(grid, sample, within);
  }
  if (grid == fit.grid) return fit;
  std::uint64_t held = 0;
  std::uint64_t others_before = 0;
  std::uint64_t others_after = 0;
  std::int64_t own_gained = 0;
  points.each_live([&](const SurveyPoint& point) {
    held += grid.holds(point) ? 1 : 0;
    if (other && other->holds(point)) {
      others_before += fit.grid.holds(point) ? 1 : 0;
      others_after += grid.holds(point) ? 1 : 0;
    } else {
      own_gained +=
          (within_rounding(grid, point) ? 1 : 0) - (within_rounding(fit.grid, point) ? 1 : 0);
    }
  });
  if (others_after > others_before && own_gained <= 0) return fit;
  return {grid, held, fit.bend};
}

// Whether no trace can lie within its precision of both grids' nodes for its lines.
bool nodes_apart(const AffineGrid& a, const AffineGrid& b, const SurveyPoint& point) {
  const auto at_a = a.node(point.xline, point.inline_no);
  const auto at_b = b.node(point.xline, point.inline_no);
  return std::hypot(at_a[0] - at_b[0], at_a[1] - at_b[1]) > 2 * point.tolerance;
}

}  // namespace

std::uint64_t within_rounding_of(const SurveyPoints& points, const AffineGrid& grid) {
  std::uint64_t within = 0;
  points.each_live(
      [&](const SurveyPoint& point) { within += within_rounding(grid, point) ? 1 : 0; });
  return within;
}

namespace {

// The pair's first grid refitted to its own traces only: the other group's traces within its
// precision would draw it toward that group, leaving some of its own beyond theirs. Its own are
// the traces it holds that lie no nearer to the other grid's nodes; but where the two grids
// cross, as a drift's do, the traces either side of that line that lie nearer to the other are
// taken from one side only, and the fit tilts. So it is also fitted to the traces it holds where
// the two grids' nodes lie too far apart for a trace to be held by both, whichever side its
// rounding fell; of the two fits, the one more traces lie within their rounding square of
// stands: a regular survey's rounding keeps every trace within it, and a fit drawn off the sound
// traces pushes them out of its edges. Where as many lie within it, the fit to the traces nearer
// the grid stands: it rests on more of them.
RobustGrid fitted_to_its_own(const SurveyPoints& points, const std::vector<SurveyPoint>& sample,
                             const GridPair& pair) {
  const AffineGrid& first = pair.first;
  const AffineGrid& other = *pair.other;
  const RobustGrid own = polished(
      points, sample,
      refitted(points, first, [&](const SurveyPoint& point) { return owns(first, other, point); }),
      other);
  const auto apart = live_fit(points, [&](const SurveyPoint& point) {
    return first.holds(point) && nodes_apart(first, other, point);
  });
  if (!apart) return own;
  const RobustGrid apart_fit = polished(points, sample, *apart, other);
  return within_rounding_of(points, apart_fit.grid) > within_rounding_of(points, own.grid)
             ? apart_fit
             : own;
}

// The root mean square distance, in units, of the traces `grid` holds from their nodes;
// infinite where it holds none.
double scatter_of_held(const std::vector<SurveyPoint>& sample, const AffineGrid& grid) {
  double sum = 0;
  std::size_t held = 0;
  for (const SurveyPoint& point : sample) {
    if (!grid.holds(point)) continue;
    const double d = grid.distance(point) / point.unit;
    sum += d * d;
    ++held;
  }
  if (held == 0) return std::numeric_limits<double>::infinity();
  return std::sqrt(sum / static_cast<double>(held));
}

// Whether the traces `grid` leaves beyond their precision are a group moved off it rather than the
// far parts of a bend: they lie within their rounding square of a grid of their own, all but a few
// set aside (a stray trace or two among them does not make them a bend), which lies farther from
// `grid` than two precisions at some of them, as lines drifting off by metres do, where the band of
// a bend's traces beside a grid holding the rest lies along it; and the traces lie nearer, in root
// mean square, to the nearer of the two grids than to the smooth surface of their lines they lie
// nearest to, `smooth`, as a kink's do, where a bend's lie nearer to that surface than to any two
// grids.
bool moved_onto_a_grid_of_their_own(const std::vector<SurveyPoint>& sample, const AffineGrid& grid,
                                    double smooth) {
  std::vector<bool> left_out(sample.size());
  for (std::size_t k = 0; k < sample.size(); ++k) left_out[k] = !grid.holds(sample[k]);
  std::vector<bool> on_theirs = left_out;
  const auto theirs = minimax_of_marked_setting_aside(sample, on_theirs);
  if (!theirs || std::ranges::count(left_out, true) - std::ranges::count(on_theirs, true) >
                     static_cast<std::ptrdiff_t>(few_of(sample.size()))) {
    return false;
  }
  bool apart = false;
  double sum = 0;
  for (std::size_t k = 0; k < sample.size(); ++k) {
    const SurveyPoint& point = sample[k];
    apart = apart || (left_out[k] && nodes_apart(grid, *theirs, point));
    const double d = std::min(grid.distance(point), theirs->distance(point)) / point.unit;
    sum += d * d;
  }
  return apart && std::sqrt(sum / static_cast<double>(sample.size())) < smooth;
}

// How surely the traces lie on one smooth surface of their lines, the quadratic one they lie
// nearest to, scattered about it no more than the rounding of their coordinates scatters them: as
// a bend's do, where no moved group does, which adds its step. A position rounded to whole units
// in X and in Y lies from where it was a squared distance, in units squared, of a sixth on
// average, each rounding adding a twelfth, with a variance of a ninetieth; over n traces the root
// mean square distance lies within three standard deviations of that mean's root, 9 / sqrt(90 n)
// of it, and traces scattered no more are a bend. Lines drifting off by a few times the precision
// make a kink that a smooth surface follows nearly that closely: up to a tenth more, the traces
// are perhaps a bend, and which fit they lie nearer to tells. On unturned axes from a first node on
// a whole or half metre, the rounding falls alike along whole lines and scatters the traces less
// than at random: there the traces the grid holds show how much.
Bend bend_of(const std::vector<SurveyPoint>& sample, const AffineGrid& grid) {
  const double rounded_once =
      std::sqrt(1.0 / 6.0) * (1 + 9 / std::sqrt(90.0 * static_cast<double>(sample.size())));
  const double perhaps = 1.1 * std::sqrt(1.0 / 6.0);
  const auto scatter = scatter_about_quadratic(sample);
  if (!scatter || moved_onto_a_grid_of_their_own(sample, grid, *scatter)) return Bend::kNone;
  const double held = 1.1 * scatter_of_held(sample, grid);
  if (*scatter <= std::min(rounded_once, held)) return Bend::kSure;
  if (*scatter <= std::min(perhaps, held)) return Bend::kPerhaps;
  return Bend::kNone;
}

}  // namespace

std::optional<RobustGrid> robust_grid(const SurveyPoints& points) {
  if (points.live_count() < 3) return std::nullopt;
  Random random;
  const auto sample = sample_of(points, random, [](const SurveyPoint&) { return true; });
  GroupSearch search(sample, random);
  const auto alone = search.alone();
  if (!alone) return std::nullopt;
  // A grid moved to where more traces lie within their square can still leave a few sound ones
  // just beyond it, as the grid it moved from did: those are taken in again.
  const auto in_rounding = [&](const RobustGrid& fitted, const std::optional<AffineGrid>& other) {
    return squared_up(
        points, sample,
        most_within_rounding(points, sample, squared_up(points, sample, fitted), other));
  };
  RobustGrid fit = in_rounding(
      polished(
          points, sample,
          refitted(points, *alone, [&](const SurveyPoint& point) { return alone->holds(point); }),
          std::nullopt),
      std::nullopt);
  if (places_by_itself(points, fit)) return fit;
  if (const auto pair = search.pair()) {
    fit = in_rounding(fitted_to_its_own(points, sample, *pair), pair->other);
  }
  fit.bend = bend_of(sample, fit.grid);
  return fit;
}

}  // namespace kel_parsers::segy::detail
