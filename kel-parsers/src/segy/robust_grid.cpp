// The grid a majority of the traces lie on. Counting the traces a grid holds does not find it
// where a minority moved off the grid by a few times the coordinates' precision lies near it, nor
// does least trimmed squares: a grid tilted between the two groups holds a band of each, more
// traces than the sound ones, and the nearer half of those lies nearer than the sound traces'
// rounding lets theirs. What sets the sound grid apart is that the traces it leaves out lie on a
// grid of their own, where a tilted grid leaves out parts of both groups that no one grid holds.
// So the grids that starts of the search settle on are each paired with the grid of the traces
// they leave out, and the pair that together holds the most traces (of as many, the one that
// holds most within the rounding of their coordinates) is taken where one grid alone leaves out
// more than a few; of the two, the grid more traces lie nearer to is the placement's, refitted
// by least squares to every live trace within its precision, with a minimax polish where that
// fit leaves some of them just beyond their precision. The search works on a sample of the
// traces drawn the same way on every run.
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

// A grid that holds most of a set of traces within their precision beats one that does not;
// among those, the one whose nearer half lies nearer.
bool most_then_nearer(const TrimmedScore& a, const TrimmedScore& b) {
  if (a.holds_most() != b.holds_most()) return a.holds_most();
  return a.trimmed < b.trimmed;
}

std::vector<SurveyPoint> left_out_of(const std::vector<SurveyPoint>& traces,
                                     const AffineGrid& grid) {
  std::vector<SurveyPoint> out;
  for (const SurveyPoint& point : traces) {
    if (!grid.holds(point)) out.push_back(point);
  }
  return out;
}

std::uint64_t held_by(const std::vector<SurveyPoint>& traces, const AffineGrid& grid) {
  std::uint64_t held = 0;
  for (const SurveyPoint& point : traces) held += grid.holds(point) ? 1 : 0;
  return held;
}

// The traces `grid` holds that lie no nearer to `rival`'s nodes: where a group moved by little
// more than the precision lies beside the others, each of the two grids holds a share of the
// other's traces too, and the grid that holds more can be the smaller group's.
std::uint64_t own_of(const std::vector<SurveyPoint>& traces, const AffineGrid& grid,
                     const AffineGrid& rival) {
  std::uint64_t own = 0;
  for (const SurveyPoint& point : traces) {
    const double r = reach(grid, point);
    own += r <= 1 && r <= reach(rival, point) ? 1 : 0;
  }
  return own;
}

// Whether more traces lie nearer to `other` than to `first`, each refitted to the traces it alone
// holds: the traces both hold draw each grid toward the other group, and where the groups are
// near in size, the smaller one's grid, so drawn, can have more of them nearer.
bool other_is_the_majoritys(const std::vector<SurveyPoint>& traces, AffineGrid first,
                            AffineGrid other) {
  for (int round = 0; round < kRefits; ++round) {
    LeastSquaresGrid first_alone;
    LeastSquaresGrid other_alone;
    for (const SurveyPoint& point : traces) {
      const bool by_first = first.holds(point);
      if (by_first == other.holds(point)) continue;
      (by_first ? first_alone : other_alone).add(point);
    }
    first = first_alone.solve().value_or(first);
    other = other_alone.solve().value_or(other);
  }
  return own_of(traces, other, first) > own_of(traces, first, other);
}

std::uint64_t few_of(std::uint64_t traces) {
  return traces / kFewPerTrace;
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

// A grid, the grid of the traces it leaves out, how many traces the two hold together, how many
// of those lie within the rounding of their coordinates of the nearer grid's node, and how near
// their nodes they lie: the sum of their squared reaches from the nearer of the two.
struct GridPair {
  AffineGrid first;
  std::optional<AffineGrid> other;
  std::uint64_t together = 0;
  std::uint64_t rounded = 0;
  double nearness = 0;

  // Each grid refitted to the traces it holds that lie nearer to it than to the other, so that a
  // grid tilted to take in the edge of the other group gives it back.
  void refit_apart(const std::vector<SurveyPoint>& traces) {
    for (int round = 0; round < kRefits && other; ++round) {
      LeastSquaresGrid first_own;
      LeastSquaresGrid other_own;
      for (const SurveyPoint& point : traces) {
        const double to_first = reach(first, point);
        const double to_other = reach(*other, point);
        if (to_first <= 1 && to_first <= to_other) first_own.add(point);
        if (to_other <= 1 && to_other < to_first) other_own.add(point);
      }
      first = first_own.solve().value_or(first);
      other = other_own.solve().value_or(*other);
    }
  }

  void measure(const std::vector<SurveyPoint>& traces) {
    together = 0;
    rounded = 0;
    nearness = 0;
    for (const SurveyPoint& point : traces) {
      const double to_first = reach(first, point);
      const bool by_other = other && reach(*other, point) < to_first;
      const double r = by_other ? reach(*other, point) : to_first;
      if (!(r <= 1)) continue;
      ++together;
      rounded += within_rounding(by_other ? *other : first, point) ? 1 : 0;
      nearness += r * r;
    }
  }

  // More traces held together; among as many, more within their rounding, then nearer. Where
  // the coordinates' rounding leaves room, grids tilted a little from the two groups' can hold
  // every trace between them as well. Where the rounding puts half of the traces at the very
  // edge of their precision (whole metres from a first node on a whole metre, 12.5 m apart), two
  // such grids, each holding a share of both groups, can even lie nearer than the groups' own:
  // but the grid of a group written at its unit has every trace within half that unit in X and
  // in Y, which a tilted grid has not.
  bool beats(const GridPair& pair) const {
    if (together != pair.together) return together > pair.together;
    if (rounded != pair.rounded) return rounded > pair.rounded;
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

  // The pair that holds the most of the sample together, refitted on every sampled trace, its
  // grid that more traces lie nearer to first; none where no pair holds markedly more than one grid
  // alone, as two grids each tilted a little from one group's would, splitting its rounding between
  // them.
  std::optional<GridPair> pair() {
    std::optional<GridPair> best;
    for (const AffineGrid& grid : settled_) {
      const GridPair pair = paired(grid);
      if (pair.other && (!best || pair.beats(*best))) best = pair;
    }
    if (!best || !alone_ || best->together <= alone_->together + few_of(few_.size())) {
      return std::nullopt;
    }
    best->refit_apart(*traces_);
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
        LeastSquaresGrid held;
        for (const SurveyPoint& point : few_) {
          if (grid->holds(point)) held.add(point);
        }
        const auto next = held.solve();
        if (!next || *next == *grid) break;
        grid = next;
      }
      if (grid) starts.push_back(*grid);
    };
    LeastSquaresGrid all;
    for (const SurveyPoint& point : few_) all.add(point);
    start(all.solve());
    for (int candidate = 0; candidate < kStarts; ++candidate) {
      start(grid_through_spread(few_, *random_));
    }
    return starts;
  }

  // `first` with the grid of the sampled traces it leaves out, where those make a group of their
  // own.
  GridPair paired(const AffineGrid& first) {
    GridPair pair{first, std::nullopt};
    const std::uint64_t few = few_of(few_.size());
    if (const auto out = left_out_of(few_, first); out.size() > few) {
      const auto other = trimmed_search(out, *random_, half_, most_then_nearer, kOtherGroup);
      if (other && held_by(out, other->grid) > few) {
        pair.other = other->grid;
      }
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

// The least-squares grid of the live traces `grid` holds; `grid` itself where they fix none.
AffineGrid refitted(const SurveyPoints& points, const AffineGrid& grid) {
  LeastSquaresGrid sums;
  points.each_live([&](const SurveyPoint& point) {
    if (grid.holds(point)) sums.add(point);
  });
  return sums.solve().value_or(grid);
}

// `other` refitted to the live traces it holds that `grid` leaves out: refitted beside the pair's
// first grid, it may have taken in traces of the others, which turn it against `grid` where the
// traces it leaves out make a group of a few lines only.
AffineGrid left_out_grid(const SurveyPoints& points, const AffineGrid& grid, AffineGrid other) {
  for (int round = 0; round < kRefits; ++round) {
    LeastSquaresGrid sums;
    points.each_live([&](const SurveyPoint& point) {
      if (!grid.holds(point) && other.holds(point)) sums.add(point);
    });
    other = sums.solve().value_or(other);
  }
  return other;
}

// A least-squares fit can leave traces whose rounding runs in step just beyond their precision;
// the minimax fit takes its place where it holds more: the minimax fit of the traces the
// least-squares fit holds, or of those and the ones it leaves within twice their precision,
// which a rounded regular survey's traces all are, but for those the other group's grid holds.
// It is taken only where it leaves every trace it was fitted to within the rounding of its
// coordinates: traces of another group near the fit would draw it toward themselves, which no
// rounding explains.
RobustGrid polished(const SurveyPoints& points, const AffineGrid& fit,
                    const std::optional<AffineGrid>& other) {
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
  return best;
}

// Whether two grids turned against each other meet inside the survey and each holds the traces
// on its own side of where they meet, as two tangents of one bent survey do: the offset between
// them, taken along its direction where it is largest, changes sign between the traces one holds
// and those the other holds, the rounding of the coordinates blurring the line between them.
// Traces of a group interleaved with the others, or of one moved together, lie on both sides or
// on neither.
bool meet_as_tangents(const std::vector<SurveyPoint>& sample, const AffineGrid& grid,
                      const AffineGrid& other) {
  // Each grid's own traces on its side by two to one at least: those of a group interleaved with
  // the others lie on both sides alike.
  constexpr std::uint64_t kAcrossPerSide = 3;
  std::array<double, 2> along{};
  double largest = 0;
  const auto offset = [&](const SurveyPoint& point) {
    const auto a = grid.node(point.xline, point.inline_no);
    const auto b = other.node(point.xline, point.inline_no);
    return std::array{b[0] - a[0], b[1] - a[1]};
  };
  for (const SurveyPoint& point : sample) {
    const auto d = offset(point);
    const double length = std::hypot(d[0], d[1]);
    if (length > largest) {
      largest = length;
      along = {d[0] / length, d[1] / length};
    }
  }
  std::array<std::uint64_t, 2> own{};
  std::array<std::uint64_t, 2> positive{};
  for (const SurveyPoint& point : sample) {
    const bool by_grid = grid.holds(point);
    if (by_grid == other.holds(point)) continue;
    const auto d = offset(point);
    const std::size_t side = by_grid ? 0 : 1;
    ++own[side];
    positive[side] += d[0] * along[0] + d[1] * along[1] > 0 ? 1 : 0;
  }
  const auto one_sided = [&](std::size_t side, bool sign) {
    const std::uint64_t across = sign ? own[side] - positive[side] : positive[side];
    return own[side] > 0 && across * kAcrossPerSide <= own[side];
  };
  return (one_sided(0, false) && one_sided(1, true)) || (one_sided(0, true) && one_sided(1, false));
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

// Whether the traces `grid` leaves out continue those it holds within the precision of their
// coordinates, as a bend's do where its sagitta is a metre or two at whole metres: rounded, such
// a survey looks like two groups of traces a little more than the precision apart, parallel or
// nearly. What tells it from a group moved off the grid is that the traces lie on a smooth
// surface of their lines: scattered about it no more than the rounding of their coordinates
// scatters them, where a moved group adds its step (on unturned axes from a first node on a
// whole or half metre, the rounding falls alike along whole lines and scatters the traces less
// than at random: there the traces `grid` holds show how much); or no more than coordinates rounded
// twice scatter (a conversion of units or datum, or a correction added to rounded coordinates,
// rounds them again), where the least-squares fit of every trace also lies within three quarters of
// the precision of `grid` at each trace `grid` holds. Those traces may be a sound majority beside a
// group moved by little more than the precision, and the rounding itself draws `grid` up to a
// quarter of a unit from the positions they were rounded from: placing them by that fit leaves
// them within the precision of where they were written. A group moved by so little can pass for
// a bend, and is then placed as one.
bool bends_within_precision(const std::vector<SurveyPoint>& sample, const AffineGrid& grid) {
  // The root mean square distance, in units, of a position rounded to whole units in X and in Y
  // from where it was: each rounding adds a twelfth of a unit squared in each coordinate. A
  // tenth more leaves room for the scatter of that mean over a few hundred traces.
  static const double kRoundedOnce = 1.1 * std::sqrt(2.0 / 12.0);
  static const double kRoundedTwice = std::sqrt(4.0 / 12.0);
  constexpr double kFitMove = 0.75;
  const auto scatter = scatter_about_quadratic(sample);
  if (!scatter || *scatter > kRoundedTwice) return false;
  if (*scatter <= std::min(kRoundedOnce, 1.1 * scatter_of_held(sample, grid))) return true;
  LeastSquaresGrid sums;
  for (const SurveyPoint& point : sample) sums.add(point);
  const auto all = sums.solve();
  if (!all) return false;
  return std::ranges::all_of(sample, [&](const SurveyPoint& point) {
    if (!grid.holds(point)) return true;
    const auto a = grid.node(point.xline, point.inline_no);
    const auto b = all->node(point.xline, point.inline_no);
    return std::hypot(b[0] - a[0], b[1] - a[1]) <= kFitMove * point.tolerance;
  });
}

// Whether the live traces `grid` leaves out lie apart from those it holds: beyond the first gap
// in their reaches, outside the survey, or on a grid of their own (`other`): moved from it, as a
// group of traces moved together is, or turned against it farther than a few times the
// precision without meeting it as a tangent of one bent survey, and in either case making a
// step that no smooth surface of the lines follows within the precision. Otherwise they
// continue the traces it holds: a bend, or the rest of one that no one grid holds. Then no grid
// holds the survey, and none should leave its traces farther than a fit of all of them. A bend
// moves many traces: a few make none. Judged on a sample of the traces.
bool lies_apart(const SurveyPoints& points, const std::vector<SurveyPoint>& sample,
                const AffineGrid& grid, const std::optional<AffineGrid>& other) {
  // A group's grid holds all of it but a few at the edge of their precision.
  constexpr std::uint64_t kStrayPerGroup = 10;
  // Grids turned against each other that lie no farther apart than this anywhere: where the
  // rounding of the coordinates hides how a bend runs between its tangents, two halves of it.
  constexpr double kHalves = 3;
  NearerHalf half;
  half.measure(grid, each_of(sample));
  const double gap = half.before_gap(kGap);
  const double wide = points.diagonal(grid);
  std::uint64_t near = 0;
  std::uint64_t stray = 0;
  double finest = std::numeric_limits<double>::infinity();
  for (const SurveyPoint& point : sample) {
    if (!(grid.distance(point) <= wide)) continue;
    finest = std::min(finest, point.tolerance);
    const double r = reach(grid, point);
    if (r <= 1 || r > gap) continue;
    ++near;
    stray += other && other->holds(point) ? 0 : 1;
  }
  const std::uint64_t few = few_of(sample.size());
  if (near <= few) return true;
  if (!other || (stray > few && stray * kStrayPerGroup > near)) return false;
  if (bends_within_precision(sample, grid)) return false;
  const CornerOffsets offsets = points.corner_offsets(grid, *other);
  if (!(turn(offsets) > finest)) return true;
  return separation(offsets) > kHalves * finest && !meet_as_tangents(sample, grid, *other);
}

}  // namespace

std::optional<RobustGrid> robust_grid(const SurveyPoints& points) {
  if (points.live_count() < 3) return std::nullopt;
  Random random;
  const auto sample = sample_of(points, random, [](const SurveyPoint&) { return true; });
  GroupSearch search(sample, random);
  const auto alone = search.alone();
  if (!alone) return std::nullopt;
  RobustGrid fit = polished(points, refitted(points, *alone), std::nullopt);
  // One grid that leaves out no more than a few traces places the survey by itself.
  if (points.live_count() - fit.held <= few_of(points.live_count())) return fit;
  const auto pair = search.pair();
  if (pair) fit = polished(points, refitted(points, pair->first), pair->other);
  std::optional<AffineGrid> other;
  if (pair) other = left_out_grid(points, fit.grid, *pair->other);
  fit.apart = lies_apart(points, sample, fit.grid, other);
  return fit;
}

}  // namespace kel_parsers::segy::detail
