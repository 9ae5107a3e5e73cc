// The mask command on profile folders written through GDAL: the exact answer and what the
// file data holds afterwards.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "kel_parsers/gis/gis_readers.hpp"
#include "kel_testing/fifo_wait.hpp"
#include "profile_folder.hpp"
#include "quenby/profile_attributes.hpp"
#include "quenby/profile_headers.hpp"
#include "quenby/workflow_commands.hpp"

namespace quenby {
namespace {

using testing::Field;
using testing::ProfileFolder;
using testing::Row;
using Names = std::vector<std::string>;

// What the file data holds, by file name.
struct Stored {
  Names location, horizon, fault, misc;
  Names profile_names;
  std::optional<std::vector<double>> exaggeration_values;
  std::vector<Names> location_names;  // the names each location file yields
  bool operator==(const Stored&) const = default;
  friend void PrintTo(const Stored& kept, std::ostream* out) {
    *out << nlohmann::json{kept.location,      kept.horizon,
                           kept.fault,         kept.misc,
                           kept.profile_names, kept.exaggeration_values.value_or(std::vector{-1.0}),
                           kept.location_names}
                .dump();
  }
};

Names file_names(const std::vector<MatchedFile>& files) {
  Names names;
  for (const auto& file : files) names.push_back(file.path.filename().string());
  return names;
}

Stored stored(FileDataState& state) {
  const auto data = state.lock().value();
  Stored kept{file_names(data->location_files),
              file_names(data->horizon_files),
              file_names(data->fault_files),
              file_names(data->misc_files),
              data->profile_names,
              data->exaggeration_values,
              {}};
  for (const auto& file : data->location_files) kept.location_names.push_back(file.names);
  return kept;
}

std::string mask_json(const Names& texts, const char* name_attribute = nullptr,
                      const char* exaggeration_attribute = nullptr) {
  nlohmann::json spec = nlohmann::json::array(
      {texts, name_attribute ? nlohmann::json(name_attribute) : nlohmann::json(nullptr),
       exaggeration_attribute ? nlohmann::json(exaggeration_attribute) : nlohmann::json(nullptr)});
  return spec.dump();
}

const Names kLocationAndHorizon = {"L_", "", "H_", "", "", "", "", ""};
const Names kNoMasks(8, "");

class ApplyMask : public ::testing::Test {
 protected:
  void choose_folder() { **folder_state_.lock() = folder_.path(); }

  CommandAnswer<std::string> apply(const std::string& spec) {
    return apply_mask(spec, folder_state_, mask_state_, file_state_);
  }

  // Applies `spec` to a folder of its own that `write` fills, over a file data no scan made.
  CommandAnswer<std::string> apply_in_new_folder(
      const std::function<void(const ProfileFolder&)>& write, const std::string& spec) {
    ProfileFolder folder;
    write(folder);
    **folder_state_.lock() = folder.path();
    mark_file_data();
    return apply(spec);
  }

  void mark_file_data() {
    **file_state_.lock() = FileData{.exaggeration_values = std::vector{7.0},
                                    .location_files = {{"/old/L_earlier.shp", {}, {"earlier"}}},
                                    .profile_names = {"earlier"}};
  }
  const Stored marked{{"L_earlier.shp"}, {}, {}, {}, {"earlier"}, std::vector{7.0}, {{"earlier"}}};

  ProfileFolder folder_;
  FolderState folder_state_;
  UserMaskState mask_state_;
  FileDataState file_state_;
};

struct MaskCase {
  std::string label;
  std::function<void(const ProfileFolder&)> write;
  std::string spec;
  std::string answer;
  Stored kept;  // every scan stores its own file data, whatever an earlier one left
};

TEST_F(ApplyMask, AnswersAndStoresAsTheTableSays) {
  const Field pname{"PNAME", OFTString};
  const Field exag{"EXAG", OFTReal};
  const Field exag_int{"EXAG", OFTInteger};
  const std::vector<MaskCase> cases = {
      {"worked example: names from file names",
       [](const ProfileFolder& f) {
         for (const char* name : {"L_north.shp", "L_south.shp", "H_north.shp", "H_east.shp"}) {
           f.line_file(name);
         }
         f.text_file("notes.txt");
         f.sub_folder("data");
       },
       mask_json(kLocationAndHorizon), R"([["north","south"],["H_east.shp"]])",
       Stored{{"L_north.shp", "L_south.shp"},
              {"H_north.shp"},
              {},
              {},
              {"north", "south"},
              std::nullopt,
              {{"north"}, {"south"}}}},
      {"names from an attribute: the other kinds match its values",
       [&](const ProfileFolder& f) {
         f.line_file("L_1.shp", {pname}, {Row{"alpha"}, Row{"q\"(1)"}});
         f.line_file("L_2.shp", {pname}, {Row{"back\\slash"}});
         f.line_file("H_alpha.shp");
         f.line_file("H_1.shp");
         f.line_file("F_q\"(1).shp");
         f.line_file("F_q\"1.shp");
       },
       mask_json({"L_", "", "H_", "", "F_", "", "", ""}, "PNAME"),
       R"j([["alpha","q\"(1)","back\\slash"],["F_q\"1.shp","H_1.shp"]])j",
       Stored{{"L_1.shp", "L_2.shp"},
              {"H_alpha.shp"},
              {"F_q\"(1).shp"},
              {},
              {"alpha", "q\"(1)", "back\\slash"},
              std::nullopt,
              {{"alpha", "q\"(1)"}, {"back\\slash"}}}},
      {"exaggeration attribute: integers and floats, one value per feature",
       [&](const ProfileFolder& f) {
         f.line_file("L_a.shp", {exag_int}, {Row{2}});
         f.line_file("L_b.shp", {exag}, {Row{2.5}, Row{0.5}});
         f.line_file("M_a_misc.shp");
       },
       mask_json({"L_", "", "", "", "", "", "M_", "_misc"}, nullptr, "EXAG"), R"([["a","b"],[]])",
       Stored{{"L_a.shp", "L_b.shp"},
              {},
              {},
              {"M_a_misc.shp"},
              {"a", "b"},
              std::vector{2.0, 2.5, 0.5},
              {{"a"}, {"b"}}}},
      {"no masks: every shapefile unmatched, the file data is reset",
       [](const ProfileFolder& f) {
         f.line_file("b.shp");
         f.line_file("a.shp");
         f.text_file("a.txt");
       },
       mask_json(kNoMasks), R"([[],["a.shp","b.shp"]])", Stored{}},
      {"only misc texts: as without masks", [](const ProfileFolder& f) { f.line_file("M_a.shp"); },
       mask_json({"", "", "", "", "", "", "M_", ""}, "PNAME", "EXAG"), R"([[],["M_a.shp"]])",
       Stored{}},
      {"nothing matching: the file data is reset",
       [](const ProfileFolder& f) {
         f.line_file("x.shp");
         f.line_file("H_y.shp");
       },
       mask_json(kLocationAndHorizon), R"([[],["H_y.shp","x.shp"]])", Stored{}},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.label);
    const auto answer = apply_in_new_folder(one.write, one.spec);
    ASSERT_TRUE(answer.has_value()) << answer.error().text;
    EXPECT_EQ(*answer, one.answer);
    EXPECT_EQ(stored(file_state_), one.kept);
  }
}

TEST_F(ApplyMask, BeforeAFolderIsChosenTheMaskIsStoredAndTheAnswerSaysSo) {
  const auto answer = apply(mask_json(kLocationAndHorizon, "PNAME", "EXAG"));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().text, "No folder selected!");
  EXPECT_EQ(**mask_state_.lock(),
            (ProfileMask{"L_", "", "H_", "", "", "", "", "", "PNAME", "EXAG"}));
}

// The view was loaded anew while the call waited in line: the page that sent the masks is gone,
// and the new one shows none, so the masks and the profiles stay as the new page knows them.
TEST_F(ApplyMask, MasksOfAPageThatIsGoneAreNeitherStoredNorScanned) {
  folder_.line_file("L_a.shp");
  choose_folder();
  mark_file_data();
  const auto answer = apply_mask(mask_json(kLocationAndHorizon), folder_state_, mask_state_,
                                 file_state_, [] { return false; });
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().text, kPageGoneText);
  EXPECT_EQ(**mask_state_.lock(), ProfileMask{});
  EXPECT_EQ(stored(file_state_), marked);
}

TEST_F(ApplyMask, NullClearsTheAttributesStoredEarlier) {
  (void)apply(mask_json(kNoMasks, "PNAME", "EXAG"));
  (void)apply(mask_json(kNoMasks));
  EXPECT_EQ(**mask_state_.lock(), ProfileMask{});
}

TEST_F(ApplyMask, AMalformedSpecChangesNothing) {
  (void)apply(mask_json(kLocationAndHorizon));
  const auto answer = apply("[]");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().text, "we know what we send");
  EXPECT_EQ((*mask_state_.lock())->location_prefix, "L_");
}

TEST_F(ApplyMask, ATextExaggerationIsAnErrorAndLeavesNoProfiles) {
  folder_.line_file("L_a.shp", {{"EXAG", OFTString}}, {Row{"2.5"}});
  choose_folder();
  mark_file_data();
  const auto answer = apply(mask_json(kLocationAndHorizon, nullptr, "EXAG"));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().text, "Exaggeration attribute is not a number");
  EXPECT_EQ(stored(file_state_), Stored{});
}

TEST_F(ApplyMask, AnInvalidMaskIsAnErrorAndLeavesNoProfiles) {
  folder_.line_file("L_a.shp");
  choose_folder();
  mark_file_data();
  const auto answer = apply(mask_json({"L_", "", "H_(", "", "", "", "", ""}));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().text, "Invalid mask pattern ^H_(a\\.shp$: missing ): ^H_(a\\.shp$");
  EXPECT_EQ(stored(file_state_), Stored{});
}

struct SharedNameCase {
  std::string label;
  std::function<void(const ProfileFolder&)> write;
  std::string spec;
  std::string error;
};

// Each profile is uploaded with one position line: a name that several location lines give
// would send one line under every such profile and lose the others. The scan stops naming the
// files, and leaves nothing for the upload until the names differ.
TEST_F(ApplyMask, AProfileNameGivenTwiceStopsTheScanNamingItsFiles) {
  const Field author{"AUTHOR", OFTString};
  const std::vector<SharedNameCase> cases = {
      {"an attribute value that several location files share",
       [&](const ProfileFolder& f) {
         for (const char* name : {"L_south.shp", "L_east.shp", "L_north.shp"}) {
           f.line_file(name, {author}, {Row{"Kel Quenby demo"}});
         }
         f.line_file("L_west.shp", {author}, {Row{"someone else"}});
         f.line_file("H_Kel Quenby demo.shp");
       },
       mask_json(kLocationAndHorizon, "AUTHOR"),
       "Profile name 'Kel Quenby demo' is given by 3 location files: L_east.shp, L_north.shp, "
       "L_south.shp; choose an attribute whose values differ"},
      {"one location file's features sharing a value",
       [&](const ProfileFolder& f) {
         f.line_file("L_a.shp", {author}, {Row{"x"}, Row{"y"}, Row{"x"}});
         f.line_file("L_b.shp", {author}, {Row{"z"}});
       },
       mask_json(kLocationAndHorizon, "AUTHOR"),
       "Profile name 'x' is given by 2 features of L_a.shp; choose an attribute whose values "
       "differ"},
      {"file names that a location mask gives the same name",
       [](const ProfileFolder& f) {
         for (const char* name : {"X_east.shp", "L_north.shp", "L_east.shp"}) f.line_file(name);
       },
       mask_json({"[LX]_", "", "H_", "", "", "", "", ""}),
       "Profile name 'east' is given by 2 location files: L_east.shp, X_east.shp; choose a "
       "location mask that gives each file its own name"},
      {"more files than the text lists",
       [&](const ProfileFolder& f) {
         for (int i = 0; i < 12; ++i) {
           f.line_file(fmt::format("L_{:02}.shp", i), {author}, {Row{"same"}});
         }
       },
       mask_json(kLocationAndHorizon, "AUTHOR"),
       "Profile name 'same' is given by 12 location files: L_00.shp, L_01.shp, L_02.shp, "
       "L_03.shp, L_04.shp, L_05.shp, L_06.shp, L_07.shp, L_08.shp, L_09.shp, \u2026; choose an "
       "attribute whose values differ"},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.label);
    const auto answer = apply_in_new_folder(one.write, one.spec);
    ASSERT_FALSE(answer.has_value()) << *answer;
    EXPECT_EQ(answer.error().text, one.error);
    EXPECT_EQ(stored(file_state_), Stored{});
  }
}

// A location file GDAL cannot open stands for its profile by its name: it stays listed without
// its features, and the upload fails that profile naming the file. When its features are to name
// the profiles, the profiles it would lose are not known: the scan fails with GDAL's text.
TEST_F(ApplyMask, AShapefileGdalCannotOpenFailsTheScanOnlyWhenItsFeaturesNameTheProfiles) {
  folder_.text_file("L_broken.shp");
  folder_.line_file("L_whole.shp", {{"PNAME", OFTString}}, {Row{"whole"}});
  choose_folder();
  mark_file_data();
  const auto by_file_name = apply(mask_json(kLocationAndHorizon));
  ASSERT_TRUE(by_file_name.has_value()) << by_file_name.error().text;
  const auto listed = stored(file_state_);
  EXPECT_EQ(std::set<std::string>(listed.profile_names.begin(), listed.profile_names.end()),
            (std::set<std::string>{"broken", "whole"}));

  const auto by_attribute = apply(mask_json(kLocationAndHorizon, "PNAME"));
  ASSERT_FALSE(by_attribute.has_value());
  EXPECT_NE(by_attribute.error().text.find("GDALOpenEx"), std::string::npos)
      << by_attribute.error().text;
  EXPECT_EQ(stored(file_state_), Stored{});
}

// Files cut short, as an interrupted copy leaves them. GDAL hands out every record it can read,
// so a lost record of a location file whose features name the profiles would take its profile
// out of the list unsaid: the scan fails naming the file, as for a file GDAL cannot open. A
// damaged horizon file stands for its profile by its name alone: it stays listed, and the upload
// fails that profile naming it.
TEST_F(ApplyMask, ALocationFileCutShortWhoseFeaturesNameTheProfilesIsAnErrorNamingIt) {
  struct Case {
    std::string cut;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"L_all.shp", "L_all.shp is damaged or incomplete: feature 3 cannot be read ("},
      {"L_all.dbf", "L_all.shp is damaged or incomplete: its attribute table L_all.dbf holds "},
      {"H_a.shp", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cut);
    ProfileFolder folder;
    folder.line_file("L_all.shp", {{"PNAME", OFTString}}, {Row{"a"}, Row{"b"}, Row{"c"}, Row{"d"}});
    folder.line_file("H_a.shp");
    const auto cut = folder.path() / c.cut;
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) - 10);
    **folder_state_.lock() = folder.path();
    mark_file_data();
    const auto answer = apply(mask_json(kLocationAndHorizon, "PNAME"));
    if (c.error_start.empty()) {
      ASSERT_TRUE(answer.has_value()) << answer.error().text;
      EXPECT_EQ(stored(file_state_).horizon, Names{"H_a.shp"});
      EXPECT_TRUE(file_state_.lock().value()->horizon_files.front().headers.empty());
      continue;
    }
    ASSERT_FALSE(answer.has_value()) << *answer;
    EXPECT_TRUE(answer.error().text.starts_with(c.error_start)) << answer.error().text;
    EXPECT_EQ(stored(file_state_), Stored{});
  }
}

// The attributes of one kind, read from real files.
class ProfileAttributesOfFiles : public ::testing::Test {
 protected:
  std::vector<ProfileFileMatch> matches(const Names& names) const {
    std::vector<ProfileFileMatch> files;
    for (const auto& name : names) files.push_back({folder_.path() / name, "captured"});
    return files;
  }
  const kel_parsers::OpenFolder& open() {
    if (!open_) open_.emplace(*kel_parsers::OpenFolder::open(folder_.path()));
    return *open_;
  }
  std::optional<kel_parsers::OpenFolder> open_;
  ProfileFolder folder_;
  FileDataState file_state_;
};

TEST_F(ProfileAttributesOfFiles, AnUnsetNameIsEmptyAndFilesWithoutTheAttributeAddNone) {
  folder_.line_file("a.shp", {{"PNAME", OFTString}, {"OTHER", OFTInteger}},
                    {Row{"x", 1}, Row{kel_parsers::gdal_based::testing::Null{}, 2}});
  folder_.line_file("b.shp", {{"OTHER", OFTInteger}}, {Row{3}});
  const auto collected =
      collect_profile_attributes(open(), ProfileFileKind::Location, matches({"a.shp", "b.shp"}),
                                 file_state_, "PNAME", "EXAG", read_profile_file_headers);
  ASSERT_TRUE(collected.has_value()) << collected.error().text;
  EXPECT_EQ(collected->names, (Names{"x", ""}));
  EXPECT_EQ(collected->exaggeration_values, std::vector<double>{});
  const auto data = file_state_.lock().value();
  ASSERT_EQ(data->location_files.size(), 2u);
  EXPECT_EQ(data->location_files[0].headers.size(), 2u);
  EXPECT_EQ(data->location_files[1].names, Names{});
}

TEST_F(ProfileAttributesOfFiles, WithoutANameAttributeEachFileGivesItsCapturedName) {
  folder_.line_file("a.shp", {{"PNAME", OFTString}}, {Row{"x"}, Row{"y"}});
  const auto collected =
      collect_profile_attributes(open(), ProfileFileKind::Horizon, matches({"a.shp"}), file_state_,
                                 std::nullopt, std::nullopt, read_profile_file_headers);
  ASSERT_TRUE(collected.has_value());
  EXPECT_EQ(collected->names, Names{"captured"});
  EXPECT_FALSE(collected->exaggeration_values.has_value());
}

// A file whose reader process ran out of its bounds, or ended or stopped, is the file's fault
// alone: a file that stands for its profile by its name stays listed without its features, and
// the upload fails that profile naming it; a file whose features would name the profiles fails
// the scan, naming it, since the profiles it holds are not known.
ProfileHeaders unread_within_bounds(const kel_parsers::OpenFolder&, const std::string& file_name) {
  return std::unexpected(kel_geometry::ErrorReport(kel_parsers::gis::UnreadFile{
      file_name +
      " is not read within the import's bounds: it took more processor time than 5 s"}));
}

TEST_F(ProfileAttributesOfFiles, AFileNotReadWithinItsReadersBoundsFailsItsProfileAlone) {
  folder_.line_file("a.shp");
  const auto by_name =
      collect_profile_attributes(open(), ProfileFileKind::Horizon, matches({"a.shp"}), file_state_,
                                 std::nullopt, std::nullopt, unread_within_bounds);
  ASSERT_TRUE(by_name.has_value()) << by_name.error().text;
  EXPECT_EQ(by_name->names, Names{"captured"});
  EXPECT_TRUE(file_state_.lock().value()->horizon_files.front().headers.empty());

  const auto by_attribute =
      collect_profile_attributes(open(), ProfileFileKind::Location, matches({"a.shp"}), file_state_,
                                 "PNAME", std::nullopt, unread_within_bounds);
  ASSERT_FALSE(by_attribute.has_value());
  EXPECT_EQ(by_attribute.error().text,
            "a.shp is not read within the import's bounds: it took more processor time than 5 s");
}

// The attributes read for the profile names come from the table GDAL would read with values
// shifted or records lost: the read fails naming the file, as every reader's does.
TEST_F(ProfileAttributesOfFiles, ATableHeaderThatContradictsItselfOrItsFileFailsTheReadNamingIt) {
  for (const auto& damage : kel_parsers::gdal_based::testing::dbf_damages()) {
    SCOPED_TRACE(damage.label);
    folder_.line_file("a.shp", {{"PNAME", OFTString}}, {Row{"x"}, Row{"y"}});
    const auto dbf = folder_.path() / "a.dbf";
    const std::string expected =
        "a.shp is damaged or incomplete: " +
        damage.damage(dbf, kel_parsers::gdal_based::testing::read_dbf_layout(dbf));
    const auto collected =
        collect_profile_attributes(open(), ProfileFileKind::Location, matches({"a.shp"}),
                                   file_state_, "PNAME", std::nullopt, read_profile_file_headers);
    ASSERT_FALSE(collected.has_value());
    EXPECT_EQ(collected.error().text, expected);
  }
}

TEST_F(ProfileAttributesOfFiles, TheSecondOfThreeFailingKeepsTheStoredList) {
  folder_.line_file("a.shp");
  folder_.text_file("b.shp");
  folder_.line_file("c.shp");
  file_state_.lock().value()->fault_files = {MatchedFile{"/old/f.shp", {}, {"old"}}};
  // With a name attribute a file GDAL cannot open fails the call, since its names are unknown.
  const auto collected = collect_profile_attributes(
      open(), ProfileFileKind::Fault, matches({"a.shp", "b.shp", "c.shp"}), file_state_, "PNAME",
      std::nullopt, read_profile_file_headers);
  ASSERT_FALSE(collected.has_value());
  EXPECT_NE(collected.error().text.find("b.shp"), std::string::npos) << collected.error().text;
  EXPECT_EQ(file_names(file_state_.lock().value()->fault_files), Names{"f.shp"});
}

// A hostile folder must not stall the scan, and with it every later command ("Reload" among
// them) and the application's exit: a FIFO named as a location or a horizon file's .prj ends
// the scan with a refusal.
TEST_F(ApplyMask, AFifoPrjEndsTheScanWithARefusal) {
  for (const char* file : {"L_a", "H_a"}) {
    SCOPED_TRACE(file);
    ProfileFolder folder;
    folder.line_file("L_a.shp");
    folder.line_file("H_a.shp");
    const auto pipe = folder.path() / (std::string(file) + ".prj");
    std::filesystem::remove(pipe);
    ASSERT_TRUE(kel_testing::make_fifo(pipe));
    **folder_state_.lock() = folder.path();
    mark_file_data();
    CommandAnswer<std::string> answer;
    ASSERT_TRUE(kel_testing::ends_within(kel_testing::kFifoBound, {pipe},
                                         [&] { answer = apply(mask_json(kLocationAndHorizon)); }));
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().text, "invalid file : '" + pipe.string() + " is no file!'");
  }
}

}  // namespace
}  // namespace quenby
