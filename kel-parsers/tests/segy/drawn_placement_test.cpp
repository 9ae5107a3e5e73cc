// The voxet's placement over surveys drawn at random, as the placement sweep in bench/segy draws
// them, a few hundred from a seed of their own: every survey holds what placement_verdict.hpp
// judges (sound traces within a metre of where they were written and within their precision of
// their nodes, the warning counting and naming only traces the damage moved, none refused, a bow
// no farther from its traces than a least-squares fit of all of them), or fails it by no more than
// the README states for its kind of damage, as the sweep of 24,000 surveys measured.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>

#include "drawn_survey.hpp"
#include "placement_verdict.hpp"

namespace kel_parsers::segy {
namespace {

using testing::Damage;

constexpr std::uint64_t kDrawnSeed = 0xC1D2A3;
constexpr std::uint64_t kDrawnPerTest = 100;

// The worst the sweep measured for each kind of damage, in metres: how far a sound trace lies
// from where it was written, or, for a bow, how much farther than a fit of all its traces.
const std::map<Damage, double>& stated_worst() {
  static const std::map<Damage, double> worst{
      {Damage::kBlock, 2.99},          {Damage::kScattered, 1.58},
      {Damage::kInlines, 3.01},        {Damage::kCrosslines, 2.90},
      {Damage::kEveryOtherLine, 2.32}, {Damage::kOwnLattice, 5.63},
      {Damage::kTwoGroups, 3.14},      {Damage::kDrift, 5.61},
      {Damage::kBowRoundedOnce, 3.54}, {Damage::kBowRoundedTwice, 4.19},
  };
  return worst;
}

// A hundred of the surveys drawn in each test, so that ctest places them side by side.
class DrawnSurveys : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(DrawnSurveys, AreStoredAsTheCriterionSaysOrWithinTheStatedLimits) {
  const testing::ThreadWarnings warnings;
  std::uint64_t failing = 0;
  for (std::uint64_t i = GetParam(); i < GetParam() + kDrawnPerTest; ++i) {
    // Every other survey's moved group rounded once, the rest rounded twice.
    const testing::DrawnSurvey drawn = testing::drawn_survey(
        kDrawnSeed, i,
        i % 2 == 0 ? testing::Writing::kRoundedTwice : testing::Writing::kRoundedOnce);
    const testing::Verdict verdict = testing::placed_and_judged(drawn);
    if (verdict.holds()) continue;
    ++failing;
    EXPECT_FALSE(verdict.refused) << drawn.description();
    EXPECT_LE(verdict.value(), stated_worst().at(drawn.damage))
        << drawn.description() << ": " << verdict.faults();
  }
  // The sweep fails about one survey in twenty.
  EXPECT_LT(failing, kDrawnPerTest / 5);
}

INSTANTIATE_TEST_SUITE_P(Placement, DrawnSurveys,
                         ::testing::Values(0, kDrawnPerTest, 2 * kDrawnPerTest));

// Surveys of the placement sweep, each of which must hold what placement_verdict.hpp judges, their
// moved groups' shifts written as `writing` says, and each changed by `alter` where given.
void expect_sweep_surveys_hold(std::initializer_list<std::uint64_t> indices,
                               testing::Writing writing = testing::Writing::kRoundedTwice,
                               const std::function<void(testing::DrawnSurvey&)>& alter = {}) {
  const testing::ThreadWarnings warnings;
  for (const std::uint64_t index : indices) {
    testing::DrawnSurvey drawn = testing::drawn_survey(testing::kSweepSeed, index, writing);
    if (alter) alter(drawn);
    SCOPED_TRACE(drawn.description());
    const testing::Verdict verdict = testing::placed_and_judged(drawn);
    EXPECT_TRUE(verdict.holds()) << verdict.faults();
  }
}

// Drawn surveys whose sound majority lies on one grid while the rest drift off it along their
// lines, or are moved in two groups each its own way: the grid the majority lies on is stored,
// never a bend through all of them, and the warning counts and names only the traces moved.
TEST(SegyVoxetPlacement, ADriftOrTwoGroupsMovedApartLeaveTheSoundMajoritysGrid) {
  // Surveys of the sweep: drifts at whole metres, whole metres at a centimetre scalar and
  // decimetres, and two groups moved differently at whole metres and at a centimetre scalar.
  expect_sweep_surveys_hold({15, 25, 145, 159, 16, 106, 151, 289});
}

// Drawn surveys at whole metres, every rounding rule among them, with whole lines, a block or
// scattered traces moved by a metre or two: the moved group lies on a copy of the survey's grid,
// moved, and the grid stored is the sound majority's, fitted to the traces that lie nearer to it
// than to that copy, so that it leaves none of them beyond their precision.
TEST(SegyVoxetPlacement, AGroupMovedWholeLeavesTheSoundMajoritysGridFittedToItsOwnTraces) {
  expect_sweep_surveys_hold({713, 1101, 1928, 2425, 14, 267, 370, 429});
}

// Drawn surveys at whole metres whose moved group's grid crosses the sound one: lines drifting off
// from nothing to metres, and two groups moved differently. The traces beside the crossing that
// lie nearer to the other grid are taken from one side only and tilt a fit of the rest; the grid
// stored is fitted to the traces where the two grids lie apart, so that every sound trace stays
// within its rounding; where it keeps no more traces within their rounding square than the fit to
// the traces nearer the sound grid, that fit, resting on more of them, is stored.
TEST(SegyVoxetPlacement, AMovedGroupsGridCrossingTheSoundOneDoesNotTiltIt) {
  expect_sweep_surveys_hold({2301, 3059, 4506, 2514, 2573, 1119, 16501, 16563, 7176});
}

// Drawn surveys whose coordinates' rounding leaves many traces' errors alike (first nodes on half
// units among them), and unturned ones, whose traces of a line share one coordinate: the minimax
// polish still finds the grid every sound trace lies on within its rounding, so none is left just
// beyond its precision.
TEST(SegyVoxetPlacement, RoundingErrorsThatTieLeaveNoSoundTraceJustBeyondItsPrecision) {
  expect_sweep_surveys_hold({1084, 1759, 4326, 22, 602, 2749, 4445});
}

// Drawn surveys at whole metres that the search holds only with each of its steps at its full
// width: the other group searched from two starts and settled in two steps, as many one-step
// refits as it takes the groups to settle, starts merged only where they are alike, of pairs
// holding as many the nearer one, the pair refitted apart on every trace, and the minimax polish
// over the traces within twice their precision.
TEST(SegyVoxetPlacement, EachStepOfTheSearchHoldsSurveysTheOthersDoNot) {
  expect_sweep_surveys_hold(
      {2824, 4316, 1806, 1054, 404, 1221, 275, 1451, 2148, 26, 5917, 10976, 14757, 9793, 17756});
}

// Drawn surveys at whole metres with two groups moved differently, or lines drifting off: a pair
// of grids tilted between the groups holds a band of each within the circle of their precision,
// more traces than the groups' own pair holds, but keeps more than a few fewer of them within
// their rounding square, so the groups' own pair is taken. A few more within the square do not
// decide: a least-squares fit's small tilt moves that many across its edge. Of pairs keeping as
// many within it, as of a bow rounded twice, the one holding the most is taken.
TEST(SegyVoxetPlacement, APairKeepingMoreThanAFewMoreTracesWithinTheirRoundingSquareIsTaken) {
  expect_sweep_surveys_hold({1436, 2386, 2726, 6982});
  expect_sweep_surveys_hold({2345, 1004, 1034}, testing::Writing::kRoundedOnce);
}

// Drawn surveys at whole metres whose lines drift off from nothing to a few metres, the drift
// rounded once: a quadratic surface follows the kink where the drift starts more closely than a
// tenth beyond the rounding's scatter, but not within three standard deviations of it over the
// survey's traces, so the traces are only perhaps a bend, and more of them lie within their
// rounding of the sound majority's grid than of a bend's fit: that grid is stored. Where the drift
// was rounded again and the surface follows it no closer than a tenth beyond that scatter, the
// traces are no bend at all, though more of them lie within their rounding of a bend's fit.
TEST(SegyVoxetPlacement, LinesDriftingOffAreNoBendThoughASmoothSurfaceFollowsThemClosely) {
  expect_sweep_surveys_hold({26, 129, 156, 266, 804, 818}, testing::Writing::kRoundedOnce);
  expect_sweep_surveys_hold({685});
}

// Drawn surveys at whole metres, every rounding rule among them, whose lines drift off from nothing
// to a few metres, the drift rounded once: the traces the sound majority's grid leaves beyond
// their precision lie within their rounding of a grid of their own, metres from it at the drift's
// far end, and nearer to the nearer of the two grids than to the smooth surface that follows the
// kink, so they are a moved group, however closely that surface follows them, and the sound grid
// is stored. Where the grid keeps some sound traces within their precision but outside their
// rounding square, the traces beyond that precision still lie on the drift's grid.
TEST(SegyVoxetPlacement, LinesDriftingOffOntoAGridOfTheirOwnAreAMovedGroupNotABend) {
  expect_sweep_surveys_hold({59, 547, 747, 4932, 8177, 145, 17535}, testing::Writing::kRoundedOnce);
}

// Two of those drifts with one more trace, in the middle of the survey, written 4 m off: the
// drift's grid leaves it out, set aside with the few traces its minimax fit rests on, and the
// drift is still a moved group.
TEST(SegyVoxetPlacement, AStrayTraceBesideLinesDriftingOffDoesNotMakeThemABend) {
  expect_sweep_surveys_hold({747, 4932}, testing::Writing::kRoundedOnce,
                            [](testing::DrawnSurvey& drawn) {
                              const std::size_t middle = drawn.moved.size() / 2;
                              drawn.survey.shift(middle, {3.3, 2.2}, drawn.writing);
                              drawn.moved[middle] = true;
                            });
}

// Drawn bows at whole metres: the traces beyond their precision of a grid through a band of a
// bow's traces can lie within their rounding of a grid of their own, but that grid lies along the
// band, within two precisions of it at every one of them, or the traces lie nearer to the smooth
// surface of their lines than to the two grids; the bow stays a bend.
TEST(SegyVoxetPlacement, ABowsTracesOnAGridBesideTheBandOrNearerASmoothSurfaceStayABend) {
  expect_sweep_surveys_hold({10390, 13806, 11631, 1165});
  expect_sweep_surveys_hold({17601, 11749, 21617, 10610});
}

// Drawn surveys at whole metres whose moved traces lie among the sound ones near their grid: lines
// drifting off, two groups, a block. No minimax fit of all the traces near the grid keeps each
// within its rounding, so the traces at that fit's level, among which a moved one always is, are
// set aside and the rest fitted again, as many rounds as it takes, and that fit is stored.
TEST(SegyVoxetPlacement, MovedTracesAmongTheSoundOnesAreSetAsideFromTheMinimaxFit) {
  expect_sweep_surveys_hold({1856, 2184, 2597, 4151, 6207, 9299});
  expect_sweep_surveys_hold({886, 2990}, testing::Writing::kRoundedOnce);
}

// Drawn surveys at whole metres whose moved traces lie beside the sound ones, a metre or two off:
// the fit of the traces near the grid is drawn toward the moved group's nearest traces and leaves
// sound traces just beyond their rounding. The grid is moved to take those in, nearest first, each
// where a minimax fit of all the traces taken keeps every one of them within its rounding, up to
// the few dozen nearest.
TEST(SegyVoxetPlacement, AGridDrawnOffItsTracesRoundingTakesInTheNearestThatFitWithTheRest) {
  expect_sweep_surveys_hold({130, 618, 3045, 11049}, testing::Writing::kRoundedOnce);
  expect_sweep_surveys_hold({1110});
}

// Drawn surveys at whole metres whose stored grid holds every trace near it within its rounding
// square: taking in more traces near it would take in traces of the moved group, lines drifting off
// or whole lines moved, so the grid stays.
TEST(SegyVoxetPlacement, AGridWhoseTracesLieWithinTheirRoundingIsNotMoved) {
  expect_sweep_surveys_hold({806, 947});
  expect_sweep_surveys_hold({806, 947, 562}, testing::Writing::kRoundedOnce);
}

// Drawn surveys at whole metres whose minimax fit with the other group's traces set aside holds as
// many traces as the least-squares fit, but more of them within their rounding square: that fit is
// stored.
TEST(SegyVoxetPlacement, ASetAsideFitHoldingAsManyButMoreWithinTheirRoundingIsStored) {
  expect_sweep_surveys_hold({1335, 2100}, testing::Writing::kRoundedOnce);
  expect_sweep_surveys_hold({5371});
}

// Drawn surveys whose traces are judged, or placed, by the fit a bend is placed by: the
// least-squares fit of the nearer half of the traces and those up to the first gap in their
// distances, a gap of 2.6 times, which the nearer half of distances scattered at random does not
// make. A gap twice as wide lets that fit take in a group moved a few metres, and surveys whose
// sound majority lies on one grid are placed as a bend; a narrower one cuts a bow's traces short,
// and its fit lies farther from them than a fit of all of them.
TEST(SegyVoxetPlacement, TheBendFitTakesTheTracesUpToTheFirstGapRandomScatterDoesNotMake) {
  expect_sweep_surveys_hold({13851, 14775, 20604, 21300});
  expect_sweep_surveys_hold({5439, 9375, 12924, 14223, 23099}, testing::Writing::kRoundedOnce);
}

// Drawn surveys at whole metres whose grid, squared up, still holds traces outside their rounding
// square, penned in by moved traces within theirs: lines drifting off, whole inlines, scattered
// traces, a block, two groups. The grid moves to the one more traces lie within their square of,
// the minimax fit of those within it or of those without one of the traces that fit rests on.
TEST(SegyVoxetPlacement,
     AGridPennedInByMovedTracesMovesToTheOneMoreTracesLieWithinTheirRoundingOf) {
  expect_sweep_surveys_hold({7720, 13452, 17422});
  expect_sweep_surveys_hold({1314, 7720, 13452, 16594}, testing::Writing::kRoundedOnce);
}

// Drawn surveys at whole metres that the move to the grid more traces lie within their square of
// holds only by leaving out in turn each of the eight first traces its minimax fit rests on, and
// moving again from each grid so found, up to eight times.
TEST(SegyVoxetPlacement, APennedInGridMovesByLeavingOutWhatItsFitRestsOnAndMovesAgain) {
  expect_sweep_surveys_hold({7661, 18296, 21753});
  expect_sweep_surveys_hold({10738, 17047, 21185, 22094}, testing::Writing::kRoundedOnce);
}

// Drawn surveys at whole metres, every rounding rule among them, whose penned-in grid moves to one
// that holds a few more of the moved group's traces but brings more of the sound ones within their
// rounding square: the move stands, where keeping the grid leaves sound traces beyond their
// precision.
TEST(SegyVoxetPlacement, AMoveBringingMoreSoundTracesWithinTheirSquareStandsThoughItNearsTheGroup) {
  expect_sweep_surveys_hold({263, 1199, 17480, 13006, 5114});
  expect_sweep_surveys_hold({1199, 17480, 21447, 9964}, testing::Writing::kRoundedOnce);
}

// Drawn surveys at whole metres, drifts, blocks, whole lines, scattered traces and two groups,
// whose grid once moved to where more traces lie within their square leaves a few sound traces just
// beyond it: taking in the nearest that fit with the rest brings them back within their precision.
TEST(SegyVoxetPlacement, AMovedGridTakesInTheNearestTracesThatFitAgain) {
  expect_sweep_surveys_hold({21269, 16020, 5398, 7679});
  expect_sweep_surveys_hold({370, 21269, 18496, 2597, 15159}, testing::Writing::kRoundedOnce);
}

// Drawn surveys at whole metres whose crosslines were moved by about a metre and rounded again:
// a grid between the groups holds every trace within its precision, though a share of them lie
// outside their rounding square, and it places the survey; the grid more traces lie within their
// square of would hold the moved lines and leave sound ones out.
TEST(SegyVoxetPlacement, AGridHoldingAllButAFewTracesIsNotMovedToTheOneMoreLieWithinTheirSquareOf) {
  expect_sweep_surveys_hold({1756, 2774});
}

}  // namespace
}  // namespace kel_parsers::segy
