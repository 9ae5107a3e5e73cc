// Surveys drawn at random for the properties of the voxet's placement, from a seed and an index,
// the same on every run: every rule writers round by, bins of 6.25 to 50 m, turns of 0 to 90
// degrees, first nodes anywhere in the coordinates' unit, whole metres, whole metres at a
// centimetre scalar, decimetres and centimetres, and what damages them: a group of 30 to 49 % of
// the traces moved 0.8 to 5 m (a block, scattered traces, whole inlines or crosslines, every other
// line, a lattice of its own, two groups moved differently), a slow drift of whole lines, or a bow
// of the whole survey, each written rounded once or twice. Tables of cases share the blind spots of
// the code they test: these vary what such a table holds fixed.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "written_survey.hpp"

namespace kel_parsers::segy::testing {

// A fixed sequence of numbers from a seed (splitmix64): the same draws with every compiler and
// standard library.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    state_ += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // In [from, to).
  double uniform(double from, double to) {
    return from + (to - from) * static_cast<double>(next() >> 11) * 0x1.0p-53;
  }
  // In [0, n).
  std::int32_t below(std::int64_t n) {
    return static_cast<std::int32_t>(next() % static_cast<std::uint64_t>(n));
  }
  bool chance(double p) { return uniform(0, 1) < p; }

 private:
  std::uint64_t state_;
};

// What damages a drawn survey.
enum class Damage {
  kBlock,
  kScattered,
  kInlines,
  kCrosslines,
  kEveryOtherLine,
  kOwnLattice,
  kTwoGroups,
  kDrift,
  kBowRoundedOnce,
  kBowRoundedTwice,
};
inline constexpr std::array kDamages{
    Damage::kBlock,          Damage::kScattered,      Damage::kInlines,   Damage::kCrosslines,
    Damage::kEveryOtherLine, Damage::kOwnLattice,     Damage::kTwoGroups, Damage::kDrift,
    Damage::kBowRoundedOnce, Damage::kBowRoundedTwice};

inline const char* name_of(Damage damage) {
  switch (damage) {
    case Damage::kBlock:
      return "block";
    case Damage::kScattered:
      return "scattered";
    case Damage::kInlines:
      return "inlines";
    case Damage::kCrosslines:
      return "crosslines";
    case Damage::kEveryOtherLine:
      return "every other line";
    case Damage::kOwnLattice:
      return "own lattice";
    case Damage::kTwoGroups:
      return "two groups";
    case Damage::kDrift:
      return "drift";
    case Damage::kBowRoundedOnce:
      return "bow rounded once";
    case Damage::kBowRoundedTwice:
      return "bow rounded twice";
  }
  return "";
}

inline bool is_bow(Damage damage) {
  return damage == Damage::kBowRoundedOnce || damage == Damage::kBowRoundedTwice;
}

// Whether the damage moves a group of traces by a shift that can be written rounded once or
// twice: a bow's writing is its own kind, and a lattice of its own is written once by nature.
inline bool writes_a_shift(Damage damage) {
  return !is_bow(damage) && damage != Damage::kOwnLattice;
}

inline const char* name_of(Writing writing) {
  return writing == Writing::kRoundedOnce ? "rounded once" : "rounded twice";
}

// How the coordinates are written: their unit in metres, and whether as centimetres at scalar
// -100.
struct Precision {
  const char* name;
  double unit;
  bool centimetres;
};
inline constexpr std::array kPrecisions{Precision{"m", 1.0, false}, Precision{"m@cm", 1.0, true},
                                        Precision{"dm", 0.1, true}, Precision{"cm", 0.01, true}};

inline constexpr std::array kRoundings{Rounding::kHalfAwayFromZero, Rounding::kHalfToEven,
                                       Rounding::kTowardZero, Rounding::kDown};

inline const char* name_of(Rounding rule) {
  switch (rule) {
    case Rounding::kHalfAwayFromZero:
      return "half away";
    case Rounding::kHalfToEven:
      return "half even";
    case Rounding::kTowardZero:
      return "toward zero";
    case Rounding::kDown:
      return "down";
  }
  return "";
}

struct DrawnSurvey {
  std::uint64_t index = 0;
  Damage damage = Damage::kBlock;
  std::size_t precision = 0;  // in kPrecisions
  Rounding rule = Rounding::kHalfAwayFromZero;
  SurveyShape shape;
  // The share of the traces the damage moved; the shift, or the largest drift, in metres, and
  // its direction in degrees from the crossline axis; the second group's; a bow's sagitta.
  double share = 0;
  double metres = 0;
  double direction = 0;
  double second_metres = 0;
  double second_direction = 0;
  double sagitta = 0;
  // How the shifts of a moved group are written.
  Writing writing = Writing::kRoundedTwice;
  RoundedSurvey survey;
  // The traces the damage moved; none for a bow, which bends the survey itself.
  std::vector<bool> moved;

  const Precision& written() const { return kPrecisions[precision]; }

  // "#17 block 45.2 % m half even, bin 25.00 m turned 37.0 degrees, first node +(0.25, 0.5)
  // units, moved 1.60 m at 212 degrees, rounded twice"
  std::string description() const {
    const double unit = written().unit;
    const auto fraction = [&](double v) { return v / unit - std::floor(v / unit); };
    std::string text = fmt::format(
        "#{} {} {:.1f} % {} {}, bin {:.2f} m turned {:.1f} degrees, first node ({:.3f}, {:.3f}) "
        "+({:.2f}, {:.2f}) units",
        index, name_of(damage), 100 * share, written().name, name_of(rule), shape.bin,
        shape.degrees, shape.first_node[0], shape.first_node[1], fraction(shape.first_node[0]),
        fraction(shape.first_node[1]));
    if (is_bow(damage)) return text + fmt::format(", bowed {:.2f} m", sagitta);
    text += fmt::format(", {} {:.2f} m at {:.0f} degrees",
                        damage == Damage::kDrift ? "drifting up to" : "moved", metres, direction);
    if (damage == Damage::kTwoGroups) {
      text += fmt::format(" and {:.2f} m at {:.0f} degrees", second_metres, second_direction);
    }
    if (writes_a_shift(damage)) text += fmt::format(", {}", name_of(writing));
    return text;
  }
};

namespace drawn {

inline std::size_t at(Node n) {
  return static_cast<std::size_t>(n.along * kLinesAcross + n.across);
}

inline std::vector<bool> of_nodes(const std::function<bool(Node)>& hits) {
  std::vector<bool> hit(static_cast<std::size_t>(kLinesAcross * kLinesAcross), false);
  for (std::int32_t along = 0; along < kLinesAcross; ++along) {
    for (std::int32_t across = 0; across < kLinesAcross; ++across) {
      hit[at({across, along})] = hits({across, along});
    }
  }
  return hit;
}

// `count` traces in a block of `width` nodes across, its last row partly filled, at a place
// drawn within the survey and from a corner drawn.
inline std::vector<bool> block(std::int32_t count, Draws& draws) {
  const auto square = static_cast<std::int32_t>(std::ceil(std::sqrt(count)));
  const std::int32_t narrowest = (count + kLinesAcross - 1) / kLinesAcross;
  const std::int32_t width =
      std::clamp(square + draws.below(9) - 4, std::max(narrowest, square * 2 / 3), kLinesAcross);
  const std::int32_t rows = (count + width - 1) / width;
  const std::int32_t from_across = draws.below(kLinesAcross - width + 1);
  const std::int32_t from_along = draws.below(kLinesAcross - rows + 1);
  const bool flip_across = draws.chance(0.5);
  const bool flip_along = draws.chance(0.5);
  const bool swap = draws.chance(0.5);
  return of_nodes([=](Node n) {
    std::int32_t across = swap ? n.along : n.across;
    std::int32_t along = swap ? n.across : n.along;
    if (flip_across) across = kLinesAcross - 1 - across;
    if (flip_along) along = kLinesAcross - 1 - along;
    across -= from_across;
    along -= from_along;
    return across >= 0 && across < width && along >= 0 && along * width + across < count;
  });
}

// `lines` whole lines from `first`, inlines or crosslines.
inline std::vector<bool> whole_lines(std::int32_t first, std::int32_t lines, bool inlines) {
  return of_nodes([=](Node n) {
    const std::int32_t line = inlines ? n.along : n.across;
    return line >= first && line < first + lines;
  });
}

inline std::int32_t lines_of(double share, std::int32_t fewest, std::int32_t most) {
  return std::clamp(static_cast<std::int32_t>(std::lround(share * kLinesAcross)), fewest, most);
}

inline double share_of(const std::vector<bool>& moved) {
  return static_cast<double>(std::ranges::count(moved, true)) / static_cast<double>(moved.size());
}

// In X and Y, `metres` at `degrees` from the survey's crossline axis.
inline std::array<double, 2> shift_of(const RoundedSurvey& survey, double metres, double degrees) {
  const double angle = degrees * std::numbers::pi / 180.0;
  return survey.turned(metres * std::cos(angle), metres * std::sin(angle));
}

// 0.8 to 5 m, more of them within a few times the precision of whole metres, where the groups'
// rounding overlaps.
inline double drawn_shift(Draws& draws) {
  return draws.chance(0.6) ? draws.uniform(0.8, 2.5) : draws.uniform(2.5, 5.0);
}

// A fraction of the unit: on a whole or a half unit, or a quarter, as often as anywhere else,
// since the rounding of such surveys falls alike along whole lines.
inline double drawn_fraction(Draws& draws) {
  const double p = draws.uniform(0, 1);
  if (p < 0.35) return draws.chance(0.5) ? 0.0 : 0.5;
  if (p < 0.5) return draws.chance(0.5) ? 0.25 : 0.75;
  return draws.uniform(0, 1);
}

}  // namespace drawn

// The seed the placement sweep in bench/segy draws its surveys from.
inline constexpr std::uint64_t kSweepSeed = 0x5EED2025;

// Survey `index` of the sequence `seed` draws, its moved groups' shifts written as `writing`
// says: the same survey either way but for that.
inline DrawnSurvey drawn_survey(std::uint64_t seed, std::uint64_t index,
                                Writing writing = Writing::kRoundedTwice) {
  Draws draws(seed ^ (index * 0xD1B54A32D192ED03ULL));
  DrawnSurvey d;
  d.index = index;
  d.writing = writing;
  d.damage = kDamages[static_cast<std::size_t>(draws.below(std::ssize(kDamages)))];
  d.precision = static_cast<std::size_t>(draws.below(std::ssize(kPrecisions)));
  d.rule = kRoundings[static_cast<std::size_t>(draws.below(std::ssize(kRoundings)))];
  const Precision& written = d.written();

  const double bin_draw = draws.uniform(0, 1);
  d.shape.bin = bin_draw < 0.3 ? 12.5 : bin_draw < 0.5 ? 25.0 : draws.uniform(6.25, 50.0);
  const double turn_draw = draws.uniform(0, 1);
  d.shape.degrees = turn_draw < 0.25   ? 0.0
                    : turn_draw < 0.3  ? 90.0
                    : turn_draw < 0.35 ? 45.0
                                       : draws.uniform(0, 90);
  // Whole units within a metre of a whole metre, then the fraction of a unit; a tenth of the
  // surveys west of the meridian, where rounding toward zero rounds up.
  const double west = draws.chance(0.1) ? -1.0 : 1.0;
  const double units_per_metre = std::round(1 / written.unit);
  const auto first = [&](double metres) {
    return metres + written.unit * (std::floor(draws.uniform(0, units_per_metre)) +
                                    drawn::drawn_fraction(draws));
  };
  d.shape.first_node = {west * 455678.0 + first(0), 6781234.0 + first(0)};
  d.shape.centimetres = written.centimetres;
  d.shape.rounding = written.unit;
  d.shape.rule = d.rule;
  d.survey = rounded_survey(d.shape);
  RoundedSurvey& survey = d.survey;
  const std::size_t traces = survey.file_positions.size();
  d.moved.assign(traces, false);

  if (is_bow(d.damage)) {
    d.sagitta = draws.uniform(0.5, 3.0);
    bow(survey, d.sagitta,
        d.damage == Damage::kBowRoundedOnce ? Writing::kRoundedOnce : Writing::kRoundedTwice);
    return d;
  }

  const double share = draws.uniform(0.30, 0.49);
  const auto count = static_cast<std::int32_t>(std::lround(share * static_cast<double>(traces)));
  d.metres = drawn::drawn_shift(draws);
  d.direction = draws.uniform(0, 360);
  const bool inlines = draws.chance(0.5);
  // The lines of a group of whole lines: 10 to 15 of the 31, 32 to 48 %.
  const std::int32_t lines = drawn::lines_of(share, 10, 15);
  std::vector<bool> second(traces, false);
  switch (d.damage) {
    case Damage::kBlock:
      d.moved = drawn::block(count, draws);
      break;
    case Damage::kScattered:
    case Damage::kOwnLattice:
      d.moved = chosen_at_random(traces, static_cast<std::size_t>(count),
                                 static_cast<std::uint32_t>(draws.next()));
      break;
    case Damage::kInlines:
    case Damage::kCrosslines:
      d.moved = drawn::whole_lines(draws.below(kLinesAcross - lines + 1), lines,
                                   d.damage == Damage::kInlines);
      break;
    case Damage::kEveryOtherLine:
      d.moved = drawn::of_nodes([&](Node n) {
        const std::int32_t line = inlines ? n.along : n.across;
        return line % 2 == 1 && line / 2 < lines;
      });
      break;
    case Damage::kTwoGroups: {
      // Whole lines at either end, two blocks, or two scattered groups, each moved its own way.
      const double split = draws.uniform(0.35, 0.65);
      const auto first_count = static_cast<std::int32_t>(std::lround(split * count));
      const std::int32_t kind = draws.below(3);
      if (kind == 0) {
        const auto first_lines = std::max(1, static_cast<std::int32_t>(std::lround(split * lines)));
        d.moved = drawn::whole_lines(0, first_lines, inlines);
        second =
            drawn::whole_lines(kLinesAcross - (lines - first_lines), lines - first_lines, inlines);
      } else {
        const std::vector<bool> all =
            kind == 1 ? drawn::block(count, draws)
                      : chosen_at_random(traces, static_cast<std::size_t>(count),
                                         static_cast<std::uint32_t>(draws.next()));
        std::int32_t seen = 0;
        for (std::size_t t = 0; t < traces; ++t) {
          if (!all[t]) continue;
          (seen++ < first_count ? d.moved : second)[t] = true;
        }
      }
      d.second_metres = drawn::drawn_shift(draws);
      d.second_direction = draws.uniform(0, 360);
      break;
    }
    case Damage::kDrift:
      d.moved = drawn::whole_lines(0, drawn::lines_of(share, 10, 14), inlines);
      d.metres = draws.uniform(2.0, 5.0);
      break;
    case Damage::kBowRoundedOnce:
    case Damage::kBowRoundedTwice:
      break;
  }

  const auto by = drawn::shift_of(survey, d.metres, d.direction);
  const auto second_by = drawn::shift_of(survey, d.second_metres, d.second_direction);
  // A lattice of its own: nodes whole metres apart from a first node `metres` off the survey's,
  // which meets the survey's grid near that node and leaves it across the survey.
  const auto whole = [](const std::array<double, 2>& v) {
    return std::array{std::round(v[0]), std::round(v[1])};
  };
  const auto lattice_u = whole(survey.turned(d.shape.bin, 0));
  const auto lattice_v = whole(survey.turned(0, d.shape.bin));
  const auto lattice_first = whole({d.shape.first_node[0] + by[0], d.shape.first_node[1] + by[1]});
  const std::int32_t drift_lines = drawn::lines_of(share, 10, 14);
  for (std::size_t t = 0; t < traces; ++t) {
    const Node n = survey.node(t);
    if (second[t]) {
      survey.shift(t, second_by, writing);
      d.moved[t] = true;
      continue;
    }
    if (!d.moved[t]) continue;
    if (d.damage == Damage::kOwnLattice) {
      survey.place(t, {lattice_first[0] + n.across * lattice_u[0] + n.along * lattice_v[0],
                       lattice_first[1] + n.across * lattice_u[1] + n.along * lattice_v[1]});
    } else if (d.damage == Damage::kDrift) {
      // From the full drift at the survey's edge down to a step of it at the group's last line.
      const std::int32_t line = inlines ? n.along : n.across;
      const double part = static_cast<double>(drift_lines - line) / drift_lines;
      survey.shift(t, {part * by[0], part * by[1]}, writing);
    } else {
      survey.shift(t, by, writing);
    }
  }
  d.share = drawn::share_of(d.moved);
  return d;
}

}  // namespace kel_parsers::segy::testing
