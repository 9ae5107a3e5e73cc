// scratch diagnostics (not committed)
#include "placement_sweep.cpp"

namespace {
// The fallback applies only where the variable is unset: a set one goes through atof, so empty
// text or text that is no number gives 0.
double env(const char* name, double fallback) {
  const char* v = std::getenv(name);
  return v ? std::atof(v) : fallback;
}

// Places one survey described by environment variables and prints how far the stored grid lies
// from the survey's true vectors, then how many traces it holds, sound and moved counted apart.
void BM_Diag(benchmark::State& state) {
  for (auto _ : state) {
    const std::string pat = std::getenv("PAT") ? std::getenv("PAT") : "block";
    const std::string prec = std::getenv("PREC") ? std::getenv("PREC") : "m";
    const double share = env("SHARE", 0.3), turn = env("TURN", 0), shift = env("SHIFT", 1),
                 dir = env("DIR", 0);
    const FirstNode first{env("OX", 0.7), env("OY", 0.2)};
    const Precision* precision = nullptr;
    for (const auto& p : kPrecisions) if (prec == p.name) precision = &p;
    const Pattern* pattern = nullptr;
    // Kept in a local because pattern points into it for the rest of the iteration.
    const auto all = patterns();
    for (const auto& p : all) if (pat == p.name) pattern = &p;
    if (!precision || !pattern) { std::fprintf(stderr, "bad\n"); return; }
    const SurveyShape shape{.first_node = first.at(), .degrees = turn, .centimetres = precision->centimetres, .rounding = precision->rounding};
    const auto moved = pattern->nodes(share);
    auto survey = damaged(shape, *pattern, moved, shift, dir);
    // BOW builds the survey afresh from the same shape, so SHIFT and DIR no longer act, while
    // moved, from PAT and SHARE, still splits the counts below. TWICE counts with any text but an
    // empty one, even 0.
    if (std::getenv("BOW")) {
      survey = kel_parsers::segy::testing::rounded_survey(shape);
      kel_parsers::segy::testing::bow(survey, env("BOW", 1), (std::getenv("TWICE") && *std::getenv("TWICE")) ? BowWriting::kRoundedTwice : BowWriting::kRoundedOnce);
    }
    const auto file = opened(survey);
    const auto placement = stored_placement(*file);
    if (!placement) { std::fprintf(stderr, "refused\n"); return; }
    const auto fit = kel_parsers::segy::fit_grid_to_traces(*file, kLines);
    const double step = kel_parsers::segy::testing::kBin / 2;
    const auto tu = survey.turned(step, 0), tv = survey.turned(0, step);
    const auto& P = *placement;
    std::fprintf(stderr, "stored u (%.5f %.5f) true (%.5f %.5f) du %.5f %.5f\n", P.u.u, P.u.v, tu[0], tu[1], P.u.u - tu[0], P.u.v - tu[1]);
    std::fprintf(stderr, "stored v (%.5f %.5f) true (%.5f %.5f) dv %.5f %.5f\n", P.v.u, P.v.v, tv[0], tv[1], P.v.u - tv[0], P.v.v - tv[1]);
    std::fprintf(stderr, "origin off %.4f %.4f\n", P.origin.x - shape.first_node[0], P.origin.y - shape.first_node[1]);
    // Half a rounding step in x and in y together, the farthest rounding alone can carry a point:
    // a rounding of 1 gives 0.7071.
    const double tol = precision->rounding * std::numbers::sqrt2 / 2;
    int sound_held = 0, moved_held = 0, sound = 0, mv = 0;
    double worst = 0; std::size_t wt = 0;
    for (std::size_t t = 0; t < moved.size(); ++t) {
      const auto node = node_of(P, survey, t);
      const auto at = survey.stored_position(t);
      const double d = std::hypot(node[0] - at[0], node[1] - at[1]);
      // The slack of a thousandth keeps a trace right at the limit from failing through
      // floating-point error.
      const bool held = d <= tol * (1 + 1e-3);
      if (moved[t]) { ++mv; moved_held += held; } else { ++sound; sound_held += held;
        // Measured from the position before rounding, so that the rounding itself does not add to
        // the grid's error.
        const auto& tr = survey.true_positions[t];
        const double u = std::hypot(node[0] - tr[0], node[1] - tr[1]);
        if (u > worst) { worst = u; wt = t; } }
    }
    std::fprintf(stderr, "sound held %d/%d moved held %d/%d worst sound unrounded %.3f at node (%d,%d)\n", sound_held, sound, moved_held, mv, worst, survey.node(wt).across, survey.node(wt).along);
    if (fit) {
      double fw = 0;
      for (std::size_t t = 0; t < moved.size(); ++t) { if (moved[t]) continue; const auto node = node_of(*fit, survey, t); const auto& tr = survey.true_positions[t]; fw = std::max(fw, std::hypot(node[0]-tr[0], node[1]-tr[1])); }
      std::fprintf(stderr, "LS of all: worst sound unrounded %.3f\n", fw);
    }
    if (std::getenv("MAP")) {
      // per node: S/M, held flag, distance of stored from node
      for (int along = 30; along >= 0; --along) {
        for (int across = 0; across < 31; ++across) {
          // Holds for 31 by 31 nodes with across running fastest: along 2, across 5 is trace 67.
          const std::size_t t = along * 31 + across;
          const auto node = node_of(P, survey, t);
          const auto at = survey.stored_position(t);
          const double d = std::hypot(node[0] - at[0], node[1] - at[1]);
          const bool held = d <= tol * (1 + 1e-3);
          // Capitals mark traces beyond the tolerance: S sound, M moved. A moved trace within it
          // prints m, a sound one a dot.
          std::fprintf(stderr, "%c", moved[t] ? (held ? 'm' : 'M') : (held ? '.' : 'S'));
        }
        std::fprintf(stderr, "\n");
      }
    }
  }
}
// The included sweep registers its own benchmark too, so running this one alone takes
// --benchmark_filter=BM_Diag.
BENCHMARK(BM_Diag)->Iterations(1);
}  // namespace
