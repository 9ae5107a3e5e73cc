// The shared set-up of the SEG-Y imports: z-axis check, unit conversion, opening failures and
// the metadata attributes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "kel_helper/tracing.hpp"
#include "kel_parsers/segy/segy.hpp"
#include "kel_parsers/segy/segy_import.hpp"
#include "kel_testing/fifo_wait.hpp"
#include "segy_files.hpp"

namespace kel_parsers::segy {
namespace {

using kel_geometry::Point;
using ::segy::MeasurementSystem;
using Triple = ::segy::SegySettings::Triple;

constexpr const char* kZAxisError =
    "Z-axis type is incompatible with geometry, parsing options or feature class: Cannot apply "
    "Temporal(2.5) to a spatial z-axis.";

testing::SegyFixture small_survey(MeasurementSystem unit = MeasurementSystem::Meters) {
  testing::SegyFixture fixture;
  fixture.file.traces = testing::survey(1, 3, 1, 3, 4);
  fixture.unit = unit;
  return fixture;
}

TEST(SegyZAxisSetting, RefusesATemporalDivisorOnlyOnASpatialAxis) {
  struct Case {
    ZAxisType axis;
    std::optional<double> divisor;
    bool accepted;
  };
  const Case cases[] = {{ZAxisType::Spatial, 2.5, false},
                        {ZAxisType::Temporal, 2.5, true},
                        {ZAxisType::Any, 2.5, true},
                        {ZAxisType::Spatial, {}, true},
                        {ZAxisType::Temporal, {}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(name_of(c.axis)));
    const auto setting = check_z_axis_setting(testing::options_for(c.axis, c.divisor));
    ASSERT_EQ(setting.has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(*setting, (ZAxisSetting{c.divisor, c.axis}));
    } else {
      EXPECT_EQ(setting.error().text(), kZAxisError);
    }
  }
}

TEST(SegyZAxisSetting, TheRefusalWritesTheDivisorWithADecimalPoint) {
  const auto refused = check_z_axis_setting(testing::options_for(ZAxisType::Spatial, 1000.0));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(),
            "Z-axis type is incompatible with geometry, parsing options or feature class: Cannot "
            "apply Temporal(1000.0) to a spatial z-axis.");
}

TEST(SegyImportSettingsText, ListsTheNavigationPointsAndWritesFloatsWithADecimalPoint) {
  struct Case {
    NavigationLine line;
    std::string text;
  };
  const Case cases[] = {
      {navigation_lines::None{}, "None"},
      {navigation_lines::Unparsed{"lines/nav \"a\".ts"}, R"(Unparsed("lines/nav \"a\".ts"))"},
      {navigation_lines::Parsed{}, "Parsed([])"},
      {navigation_lines::Parsed{{{1, 2, 0}, {-3.5, 1e-7, 1e20}}},
       "Parsed([Point { x: 1.0, y: 2.0, z: 0.0 }, Point { x: -3.5, y: 1e-7, z: 1e20 }])"},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_text(c.line), c.text);

  EXPECT_EQ(custom_depth_unit_text(std::nullopt), "No");
  EXPECT_EQ(custom_depth_unit_text(2.0), "Temporal(2.0)");
  EXPECT_EQ(custom_depth_unit_text(0.25), "Temporal(0.25)");
}

TEST(SegyImportSetup, TheOptionsEventPrintsEveryOptionWithTheDimensionality) {
  testing::SegyFolder folder;
  const auto name = folder.write("survey.sgy", testing::write_fixture(small_survey()));
  SegyImportSettings options = testing::options_for(ZAxisType::Temporal, 1000.0);
  options.dimensionality = Dimensionality::TwoD;
  options.navigation_line = navigation_lines::Parsed{{{1, 2, 0}, {3, 4, 0}}};
  kel_helper::tracing::ScopedCapture capture;
  ASSERT_TRUE(parse_file<SegyLayout::Points>(folder.path(), name, options, InMemoryTarget{})
                  .get()
                  .has_value());
  const auto events = capture.events();
  const auto options_event = std::find_if(events.begin(), events.end(), [](const auto& event) {
    return event.message.starts_with("Options");
  });
  ASSERT_NE(options_event, events.end());
  EXPECT_EQ(options_event->level, kel_helper::tracing::Level::trace);
  EXPECT_EQ(options_event->message,
            "OptionsExtendedSegySettings { z_axis_type: Temporal, dimensionality: TwoD, "
            "custom_depth_unit: Temporal(1000.0), general_segy_settings: " +
                options.general_segy_settings.debug_text() +
                ", navigation_line: Parsed([Point { x: 1.0, y: 2.0, z: 0.0 }, Point { x: 3.0, "
                "y: 4.0, z: 0.0 }]) }");
}

TEST(SegyImportSetup, ConvertsOriginOverridesAndNavigationLineIntoModelUnits) {
  struct Case {
    std::string name;
    MeasurementSystem unit;
    std::optional<MeasurementSystem> depth_unit;
    ZAxisType axis;
    std::optional<double> divisor;
    Triple given;
    Triple expected;
  };
  const Case cases[] = {
      {"feet horizontally, metres vertically",
       MeasurementSystem::Feet,
       MeasurementSystem::Meters,
       ZAxisType::Spatial,
       {},
       {3.28084, 6.56168, 10},
       {1, 2, 10}},
      {"temporal milliseconds",
       MeasurementSystem::Meters,
       {},
       ZAxisType::Temporal,
       {},
       {1, 2, 1500},
       {1, 2, -1.5}},
      {"temporal custom divisor",
       MeasurementSystem::Meters,
       {},
       ZAxisType::Temporal,
       2.0,
       {1, 2, 8},
       {1, 2, -4}},
      {"any follows the depth unit",
       MeasurementSystem::Feet,
       {},
       ZAxisType::Any,
       {},
       {3.28084, 0, 3.28084},
       {1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SegyFolder folder;
    const auto name = folder.write("survey.sgy", testing::write_fixture(small_survey(c.unit)));
    SegyImportSettings options = testing::options_for(c.axis, c.divisor);
    options.general_segy_settings.set_override_trace_depth_units(c.depth_unit);
    options.general_segy_settings.set_origin(c.given);
    options.general_segy_settings.set_override_u(c.given);
    options.general_segy_settings.set_override_v(c.given);
    options.navigation_line = navigation_lines::Parsed{{{c.given[0], c.given[1], c.given[2]}}};
    const auto import = open_segy_import(folder.path(), name, options);
    ASSERT_TRUE(import.has_value()) << import.error().text();
    for (const auto& converted : {*import->settings.origin(), *import->settings.override_u(),
                                  *import->settings.override_v()}) {
      for (std::size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(converted[i], c.expected[i]);
    }
    ASSERT_EQ(import->navigation_points.size(), 1u);
    EXPECT_DOUBLE_EQ(import->navigation_points[0].z, c.expected[2]);
    EXPECT_EQ(import->path, (folder.path() / name).string());
  }
}

TEST(SegyImportSetup, FailuresEndEveryImportBeforeAnythingIsBuilt) {
  struct Case {
    std::string name;
    std::string file_name;
    SegyImportSettings options;
    std::string error;
  };
  const Case cases[] = {
      {"file name not UTF-8", "bad\xff.sgy", {}, "invalid file : 'bad\xff.sgy'"},
      {"temporal divisor on spatial axis", "survey.sgy",
       testing::options_for(ZAxisType::Spatial, 2.5), kZAxisError},
      {"navigation line not loaded", "survey.sgy",
       testing::options_with(navigation_lines::Unparsed{"nav.ts"}),
       "Navigation line at (nav.ts) has not been parsed."},
  };
  testing::SegyFolder folder;
  folder.write("survey.sgy", testing::write_fixture(small_survey()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto results = {
        parse_file<SegyLayout::Voxet>(folder.path(), c.file_name, c.options, InMemoryTarget{})
            .get(),
        parse_file<SegyLayout::Points>(folder.path(), c.file_name, c.options, InMemoryTarget{})
            .get(),
        parse_file<SegyLayout::Line>(folder.path(), c.file_name, c.options, InMemoryTarget{})
            .get()};
    for (const auto& result : results) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().text(), c.error);
    }
  }
}

// The library gets the path only once it is known to be a regular file inside the folder: a
// FIFO would stall its open for ever, a link out of the folder would be read.
TEST(SegyImportSetup, AFifoOrALinkOutOfTheFolderIsRefusedBeforeTheLibraryOpensIt) {
  testing::SegyFolder elsewhere;
  elsewhere.write("survey.sgy", testing::write_fixture(small_survey()));
  testing::SegyFolder folder;
  std::filesystem::create_symlink(elsewhere.path() / "survey.sgy", folder.path() / "linked.sgy");
  const auto pipe = folder.path() / "pipe.sgy";
  ASSERT_TRUE(kel_testing::make_fifo(pipe));
  std::vector<std::string> errors;
  ASSERT_TRUE(kel_testing::ends_within(kel_testing::kFifoBound, {pipe}, [&] {
    for (const char* name : {"pipe.sgy", "linked.sgy"}) {
      for (const auto& result :
           {parse_file<SegyLayout::Voxet>(folder.path(), name, std::nullopt, InMemoryTarget{})
                .get(),
            parse_file<SegyLayout::Points>(folder.path(), name, std::nullopt, InMemoryTarget{})
                .get(),
            parse_file<SegyLayout::Line>(folder.path(), name, std::nullopt, InMemoryTarget{})
                .get()}) {
        errors.push_back(result ? "ok" : result.error().text());
      }
    }
  }));
  const std::string fifo = "invalid file : '" + pipe.string() + " is no file!'";
  const std::string link = "invalid file : 'linked.sgy is a symbolic link, which is not followed'";
  EXPECT_EQ(errors, (std::vector<std::string>{fifo, fifo, fifo, link, link, link}));
}

TEST(SegyImportSetup, AFileThatIsNoSegyFailsWithTheReadersError) {
  testing::SegyFolder folder;
  const auto name = folder.write("short.sgy", testing::Bytes(100));
  const auto result =
      parse_file<SegyLayout::Points>(folder.path(), name, std::nullopt, InMemoryTarget{}).get();
  ASSERT_FALSE(result.has_value());
  const auto expected = ::segy::SegyFile::open(folder.path() / name, {});
  ASSERT_FALSE(expected.has_value());
  EXPECT_EQ(result.error().text(), expected.error().message());
}

TEST(SegyImportSetup, AVoxetOfAnEmptyTraceIndexFailsAfterTheSettingsEvent) {
  testing::SegyFolder folder;
  const auto name = folder.write("survey.sgy", testing::write_fixture(small_survey()));
  SegyImportSettings options;
  options.general_segy_settings.set_inline_min_max(std::array{500, 600});
  kel_helper::tracing::ScopedCapture capture;
  const auto result =
      parse_file<SegyLayout::Voxet>(folder.path(), name, options, InMemoryTarget{}).get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "No inline or crossline range detected in SEG-Y file.");
  const auto events = capture.events();
  const auto settings_event = std::find_if(events.begin(), events.end(), [](const auto& event) {
    return event.message.starts_with("SETTINGS");
  });
  ASSERT_NE(settings_event, events.end());
  EXPECT_EQ(settings_event->spans, std::vector<std::string>{"parse_file"});
}

TEST(SegyMetadataAttributes, CarryHeadersSettingsLabelAndExtendedHeadersInOrder) {
  testing::SegyFixture fixture = small_survey();
  fixture.file.text_header = "C" + std::string(3199, 'A');
  fixture.file.tape_label = true;
  fixture.file.extended_headers = {"C EXTENDED 0", "C EXTENDED 1"};
  const auto file = testing::open_fixture(fixture);
  const auto attributes = segy_metadata_attributes(file, file.settings());
  ASSERT_TRUE(attributes.has_value()) << attributes.error().text();
  std::vector<std::string> keys;
  for (const auto& [key, value] : *attributes) keys.push_back(kel_geometry::fmt_attribute_key(key));
  EXPECT_EQ(keys, (std::vector<std::string>{"m_text_header", "m_binary_header", "m_segy_settings",
                                            "m_volume_label", "m_extended_header_0",
                                            "m_extended_header_1"}));
  const auto& text = std::get<std::string>(attributes->front().second);
  EXPECT_EQ(text.size(), 3239u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 39);
  EXPECT_EQ(std::get<std::string>((*attributes)[1].second), *file.bin_header().to_json());
  EXPECT_EQ(std::get<std::string>((*attributes)[2].second), *file.settings().to_json());
  EXPECT_EQ(std::get<std::string>((*attributes)[4].second), file.extended_headers()[0]);

  const auto plain = testing::open_fixture(small_survey());
  const auto without_label = segy_metadata_attributes(plain, plain.settings());
  ASSERT_TRUE(without_label.has_value());
  EXPECT_EQ(without_label->size(), 3u);
}

}  // namespace
}  // namespace kel_parsers::segy
