// Expectations on the surveys of written_survey.hpp for the tests of the voxet's placement:
// whether the voxet keeps the survey's corner vectors, and the grid warnings an import gave.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kel_helper/tracing.hpp"
#include "voxet_results.hpp"
#include "written_survey.hpp"

namespace kel_parsers::segy::testing {

// The voxet's axes run from the survey's first corner trace to its far corner traces, and its
// first node lies on that trace.
inline void expect_corner_vectors(const kel_geometry::SubdividedGeometry& geometry,
                                  const RoundedSurvey& survey) {
  const auto corner = survey.stored_position(survey.index_of(kFirstXline, kFirstInline));
  const auto last_xline =
      survey.stored_position(survey.index_of(kFirstXline + kLastLine, kFirstInline));
  const auto last_inline =
      survey.stored_position(survey.index_of(kFirstXline, kFirstInline + kLastLine));
  const auto& voxet = only_voxet(geometry);
  EXPECT_EQ(voxet.orientation.u_direction(),
            (kel_geometry::Vec3{(last_xline[0] - corner[0]) / kLastLine,
                                (last_xline[1] - corner[1]) / kLastLine, 0}));
  EXPECT_EQ(voxet.orientation.v_direction(),
            (kel_geometry::Vec3{(last_inline[0] - corner[0]) / kLastLine,
                                (last_inline[1] - corner[1]) / kLastLine, 0}));
  const auto node = node_of(geometry, kFirstXline, kFirstInline);
  EXPECT_NEAR(node[0], corner[0], 1e-6);
  EXPECT_NEAR(node[1], corner[1], 1e-6);
}

// The texts of the warnings the voxet import gave about its grid: as every reader warns of what
// it drops, at the reader's own target within the import's span, where the application's log
// takes them.
inline std::vector<std::string> grid_warnings(const kel_helper::tracing::ScopedCapture& capture) {
  std::vector<std::string> warnings;
  for (const auto& event : capture.events()) {
    if (event.level == kel_helper::tracing::Level::warn && event.target == "kel_parsers::segy" &&
        event.spans == std::vector<std::string>{"parse_file"}) {
      warnings.push_back(event.message);
    }
  }
  return warnings;
}

}  // namespace kel_parsers::segy::testing
