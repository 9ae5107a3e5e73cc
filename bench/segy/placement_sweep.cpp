// The voxet's grid placement over surveys drawn at random (drawn_survey.hpp) with a fixed seed:
// 24,000 of them unless KQ_DRAWN_SURVEYS says how many, those with a moved group once with its
// shift rounded twice and once with it rounded once, each placed as the import places it and
// judged by placement_verdict.hpp: no trace the damage left on the grid farther than a metre from
// its node or beyond its precision, the warning counting and naming only traces the damage moved,
// no survey refused, no bow stored farther from its traces than a least-squares fit of all of
// them. On stderr: every survey that fails, then every cell (damage, precision and rounding rule)
// with a failing survey, its share and its worst value, then each damage's (and writing's) share
// of failing surveys and worst value. Surveys are placed on four threads at once: an import places
// a file the same way on any thread.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "drawn_survey.hpp"
#include "placement_verdict.hpp"

namespace {

using kel_parsers::segy::testing::DrawnSurvey;
using kel_parsers::segy::testing::Verdict;

constexpr std::uint64_t kSurveys = 24000;
constexpr std::size_t kThreads = 4;

std::uint64_t survey_count() {
  const char* given = std::getenv("KQ_DRAWN_SURVEYS");
  return given != nullptr ? std::strtoull(given, nullptr, 10) : kSurveys;
}

// The first survey placed: 0 unless KQ_DRAWN_FIRST says, to place one survey again.
std::uint64_t first_survey() {
  const char* given = std::getenv("KQ_DRAWN_FIRST");
  return given != nullptr ? std::strtoull(given, nullptr, 10) : 0;
}

// A survey's place in the tables, and how it did.
struct Outcome {
  bool placed = false;
  std::string kind;
  std::size_t precision = 0;
  kel_parsers::segy::testing::Rounding rule{};
  Verdict verdict;
  std::string description;
};

// The damage, and for a shift how it is written.
std::string kind_of(const DrawnSurvey& drawn) {
  using kel_parsers::segy::testing::name_of;
  std::string kind = name_of(drawn.damage);
  if (kel_parsers::segy::testing::writes_a_shift(drawn.damage)) {
    kind += fmt::format(", {}", name_of(drawn.writing));
  }
  return kind;
}

// Surveys drawn, failing, and the failing one with the worst value.
struct Tally {
  std::uint64_t surveys = 0;
  std::uint64_t failing = 0;
  double worst = -1;
  std::string worst_survey;

  void add(const Outcome& outcome) {
    ++surveys;
    if (outcome.verdict.holds()) return;
    ++failing;
    if (outcome.verdict.value() > worst) {
      worst = outcome.verdict.value();
      worst_survey = outcome.description + ": " + outcome.verdict.faults();
    }
  }
  std::string line() const {
    return fmt::format(
        "{} of {} failing ({:.2f} %){}", failing, surveys,
        100.0 * static_cast<double>(failing) / static_cast<double>(surveys),
        failing == 0 ? std::string{} : fmt::format(", worst {:.3f} m: {}", worst, worst_survey));
  }
};

std::vector<Outcome> placed(std::uint64_t count) {
  using kel_parsers::segy::testing::Writing;
  std::vector<Outcome> outcomes(2 * count);
  std::atomic<std::uint64_t> next{0};
  const kel_parsers::segy::testing::ThreadWarnings warnings;
  {
    std::vector<std::jthread> threads;
    for (std::size_t k = 0; k < kThreads; ++k) {
      threads.emplace_back([&] {
        for (std::uint64_t i = next++; i < count; i = next++) {
          for (const Writing writing : {Writing::kRoundedTwice, Writing::kRoundedOnce}) {
            const DrawnSurvey drawn = kel_parsers::segy::testing::drawn_survey(
                kel_parsers::segy::testing::kSweepSeed, first_survey() + i, writing);
            if (writing == Writing::kRoundedOnce &&
                !kel_parsers::segy::testing::writes_a_shift(drawn.damage)) {
              break;
            }
            outcomes[2 * i + (writing == Writing::kRoundedOnce ? 1 : 0)] = {
                true,
                kind_of(drawn),
                drawn.precision,
                drawn.rule,
                kel_parsers::segy::testing::placed_and_judged(drawn),
                drawn.description()};
          }
        }
      });
    }
  }
  std::erase_if(outcomes, [](const Outcome& outcome) { return !outcome.placed; });
  return outcomes;
}

void BM_DrawnSurveys(benchmark::State& state) {
  using kel_parsers::segy::testing::kPrecisions;
  using kel_parsers::segy::testing::name_of;
  for (auto _ : state) {
    const std::vector<Outcome> outcomes = placed(survey_count());
    Tally all;
    std::map<std::tuple<std::string, std::size_t, kel_parsers::segy::testing::Rounding>, Tally>
        cells;
    std::map<std::string, Tally> damages;
    std::map<std::pair<std::string, std::size_t>, Tally> by_precision;
    for (const Outcome& outcome : outcomes) {
      if (!outcome.verdict.holds()) {
        std::fprintf(stderr, "failing: %s: %s\n", outcome.description.c_str(),
                     outcome.verdict.faults().c_str());
      }
      all.add(outcome);
      cells[{outcome.kind, outcome.precision, outcome.rule}].add(outcome);
      damages[outcome.kind].add(outcome);
      by_precision[{outcome.kind, outcome.precision}].add(outcome);
    }
    for (const auto& [cell, tally] : cells) {
      if (tally.failing == 0) continue;
      const auto& [kind, precision, rule] = cell;
      std::fprintf(stderr, "cell %s, %s, %s: %s\n", kind.c_str(), kPrecisions[precision].name,
                   name_of(rule), tally.line().c_str());
    }
    for (const auto& [key, tally] : by_precision) {
      std::fprintf(stderr, "%s, %s: %s\n", key.first.c_str(), kPrecisions[key.second].name,
                   tally.line().c_str());
    }
    for (const auto& [kind, tally] : damages) {
      std::fprintf(stderr, "%s: %s\n", kind.c_str(), tally.line().c_str());
    }
    std::fprintf(stderr, "all: %s\n", all.line().c_str());
    std::uint64_t failing_cells = 0;
    for (const auto& [cell, tally] : cells) failing_cells += tally.failing > 0 ? 1 : 0;
    state.counters["surveys"] = static_cast<double>(all.surveys);
    state.counters["failing"] = static_cast<double>(all.failing);
    state.counters["failing_cells"] = static_cast<double>(failing_cells);
    state.counters["cells"] = static_cast<double>(cells.size());
  }
}
BENCHMARK(BM_DrawnSurveys)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
