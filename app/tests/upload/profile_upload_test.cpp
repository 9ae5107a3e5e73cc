// The profile upload command against the Kel test server over TLS, on sample profile folders
// written through GDAL and scanned with the real folder scan.
#include "quenby/upload/profile_upload.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "fixtures.hpp"
#include "kel_api/records.hpp"
#include "kel_testing/scenario.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "kel_testing/test_server.hpp"
#include "kel_upload_stream.pb.h"
#include "quenby/folder_scan.hpp"
#include "quenby/profile_headers.hpp"
#include "quenby/upload/kel_api_upload_server.hpp"
#include "quenby/upload/upload_choices.hpp"
#include "quenby/workflow_commands.hpp"
#include "sample_profiles/sample_profiles.hpp"
#include "support/held_uploads.hpp"

namespace quenby::upload {
namespace {

using kel_testing::Method;
using Lines = std::vector<std::string>;

constexpr std::int64_t kProfileClass = 10;
constexpr std::int64_t kPirkLink = 2;  // "Profiles" under "Upper Rhine Graben"
constexpr std::int32_t kDemoUser = 1;

// Picks AUTHOR (location, missing), UNIT (horizon, missing) and AGE (horizon, bound to the
// class attribute 112).
constexpr std::string_view kSelection =
    R"([[["AUTHOR",[1,null,"String"]]],[["AGE",[2,[112,"Horizon"],"Float"]],)"
    R"(["UNIT",[2,null,"String"]]],[],[]])";

Lines lines_of(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Lines profile_lines(const std::string& name, bool created) {
  Lines lines = {"Preparing creation of profile " + name, "Creating profile ..."};
  if (created) lines.push_back("Profile created!");
  return lines;
}

// Members are public so that the table cases below can change the states.
class ProfileUpload : public ::testing::Test {
 public:
  void SetUp() override {
    auto scenario = kel_testing::load_scenario(KQ_DEMO_SCENARIO);
    ASSERT_TRUE(scenario) << scenario.error().message;
    scenario_ = std::move(*scenario);
    auto folder = kel_testing::TemporaryDirectory::create("profile-upload");
    ASSERT_TRUE(folder) << folder.error();
    folder_.emplace(std::move(*folder));
  }

  void start_server() {
    auto server = kel_testing::TestServer::start(scenario_);
    ASSERT_TRUE(server) << server.error().message;
    server_.emplace(std::move(*server));
    **app_.lock() = Credentials{.host = server_->host(),
                                .port = server_->port(),
                                .user = "demo",
                                .password = "demo",
                                .cert_path = server_->ca_pem_path().string(),
                                .store_password = false};
    UserData data;
    for (const auto& srs : scenario_.reference_systems) {
      kel3_api::SrsRecord record;
      record.id = srs.id;
      record.name = srs.name;
      data.srs_list.push_back(std::move(record));
    }
    data.pirk_link_ids = {1, kPirkLink, 3};
    data.selected_class = kel3_api::FeatureClassDetails{};
    data.selected_class->id = kProfileClass;
    data.user_id = kDemoUser;
    **user_data_.lock() = std::move(data);
  }

  // Writes the sample profiles (east, north, south in scan order).
  void write_samples(quenby::samples::SampleFolderOptions options = {.profiles = 3}) {
    auto written = quenby::samples::write_sample_profiles(folder_->path(), options);
    ASSERT_TRUE(written) << written.error();
    samples_ = std::move(*written);
    **folder_state_.lock() = folder_->path();
  }

  // Scans the folder with the samples' masks; the names come from NAME or from the file names.
  void scan(std::optional<std::string> name_attribute = "NAME") {
    ProfileMask mask;
    mask.location_prefix = "L_";
    mask.horizon_prefix = "H_";
    mask.fault_prefix = "F_";
    mask.misc_prefix = "M_";
    mask.name_attribute = std::move(name_attribute);
    mask.exaggeration_attribute_name = "VEX";
    **mask_.lock() = std::move(mask);
    auto scanned = scan_profile_folder(folder_state_, mask_, files_, read_profile_file_headers);
    ASSERT_TRUE(scanned) << scanned.error().text;
  }

  void scan_samples(quenby::samples::SampleFolderOptions options = {.profiles = 3}) {
    ASSERT_NO_FATAL_FAILURE(write_samples(options));
    ASSERT_NO_FATAL_FAILURE(scan());
  }

  UploadArguments arguments() const {
    return {.selected_srs_index = 0,
            .commit_message = "Profiles of the graben",
            .selected_attributes = std::string(kSelection),
            .auto_create_attributes = true,
            .link_to_pirk = 1,
            .gatekind = std::nullopt,
            .fixed_exaggeration_value = std::nullopt};
  }

  CommandAnswer<std::string> upload(
      UploadArguments args, const ConnectUploadServer& connect = connect_kel_api_upload_server) {
    progress_.str("");
    return upload_profiles(std::move(args), {app_, user_data_, files_, mask_, folder_state_},
                           connect, progress_);
  }

  std::size_t requests_of(Method method) const {
    std::size_t count = 0;
    for (const auto& request : server_->recorded_requests()) count += request.method == method;
    return count;
  }

  const samples::SampleProfile& sample(std::string_view name) const {
    for (const auto& profile : samples_) {
      if (profile.name == name) return profile;
    }
    throw std::logic_error("no such sample");
  }

  kel_testing::Scenario scenario_;
  std::optional<kel_testing::TemporaryDirectory> folder_;
  std::optional<kel_testing::TestServer> server_;
  std::vector<samples::SampleProfile> samples_;
  AppState app_;
  UserDataState user_data_;
  FileDataState files_;
  UserMaskState mask_;
  FolderState folder_state_;
  std::ostringstream progress_;
};

const proto::FeatureAttribute* attribute(const proto::Header& header, std::string_view name) {
  for (const auto& entry : header.feature_attribute_values()) {
    if (entry.name() == name) return &entry;
  }
  return nullptr;
}

TEST_F(ProfileUpload, UploadsEveryProfileUnderOneCommitAndLinksIt) {
  ASSERT_NO_FATAL_FAILURE(start_server());
  ASSERT_NO_FATAL_FAILURE(scan_samples());

  auto answer = upload(arguments());
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(*answer, "[3,3,[]]");

  Lines expected = {"creating AUTHOR", "creating UNIT"};
  for (const auto* name : {"east", "north", "south"}) {
    auto lines = profile_lines(name, true);
    expected.insert(expected.end(), lines.begin(), lines.end());
  }
  EXPECT_EQ(lines_of(progress_.str()), expected);

  const auto commits = server_->commits();
  ASSERT_EQ(commits.size(), 1U);
  EXPECT_EQ(commits[0].commit_message, "Profiles of the graben");

  // The class's mapping is read once, after the attributes were added, for all three profiles.
  EXPECT_EQ(requests_of(Method::get_feature_class_description), 1U);

  const auto uploads = server_->uploads();
  ASSERT_EQ(uploads.size(), 3U);
  const auto classes = server_->feature_classes();
  std::int64_t unit_id = 0;
  for (const auto& group : classes.at(0).sub_feature_attributes) {
    for (const auto& added : group.attributes) {
      if (added.name == "UNIT") {
        EXPECT_EQ(group.sub_feature_kind, "Horizon");
        unit_id = added.id;
      }
    }
  }
  ASSERT_NE(unit_id, 0) << "UNIT was not created for the horizons";

  std::vector<std::int64_t> feature_ids;
  for (const auto& feature : uploads) {
    feature_ids.push_back(feature.id);
    const auto& header = feature.collection.header;
    EXPECT_EQ(header.commit_id(), commits[0].id);
    EXPECT_EQ(header.feature_class_id(), kProfileClass);
    const auto& profile = sample(header.name());
    // Horizons, the fault, the misc line, then the position line.
    ASSERT_EQ(feature.parts.size(), profile.horizon_lines + 2 + 1) << header.name();
    const auto& horizon = feature.parts.front();
    const auto* unit = attribute(horizon.header, "UNIT");
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->id(), unit_id);
    const auto* age = attribute(horizon.header, "AGE");
    ASSERT_NE(age, nullptr);
    EXPECT_EQ(age->id(), 112);
    // The first horizon starts at the position line's first vertex, its depth divided by the
    // profile's own exaggeration.
    ASSERT_FALSE(horizon.points.empty());
    EXPECT_NE(horizon.points.front().z, 0.0);
    const double first_depth = samples::sample_horizon_start_depth(profile, 0);
    EXPECT_DOUBLE_EQ(horizon.points.front().z, first_depth / profile.exaggeration) << header.name();
    const auto& position = feature.parts.back();
    EXPECT_EQ(position.points.size(), 4U);
    EXPECT_NE(attribute(position.header, "AUTHOR"), nullptr);
  }

  std::vector<std::int64_t> linked;
  for (const auto& link : server_->pirk_links()) {
    if (link.parent_id != kPirkLink || link.target_type != 1) continue;
    EXPECT_EQ(link.owner_id, kDemoUser);
    EXPECT_EQ(link.sibling_rank, 0);
    linked.push_back(link.ref_id);
  }
  EXPECT_EQ(linked, feature_ids);
}

struct FaultCase {
  std::string label;
  kel_testing::Fault fault;
  // Profiles whose upload succeeds, and the profile named by the one error, if any.
  std::size_t uploaded;
  std::optional<std::string> failed_profile;
  // Set when the whole upload ends with an error instead of a summary.
  bool ends_upload;
  std::size_t uploads_on_server;
  std::size_t links_on_server;
};

kel_testing::Fault envelope_fault(Method method, std::string message) {
  kel_testing::Fault fault;
  fault.method = method;
  fault.times = 1;
  fault.error = kel_testing::ErrorEnvelope{"AccessDenied", std::move(message), ""};
  return fault;
}

TEST_F(ProfileUpload, FailuresGiveTheSummaryOrTheErrorTheyShould) {
  const std::vector<FaultCase> cases = {
      {"server refuses the first profile",
       envelope_fault(Method::create_feature2, "Profile rejected"), 2, "east", false, 2, 2},
      {"attribute creation fails", envelope_fault(Method::add_feature_attribute, "No rights"), 0,
       std::nullopt, true, 0, 0},
      {"link of the first profile fails",
       envelope_fault(Method::create_link_adjacency, "Element locked"), 3, "east", false, 3, 2},
      {"commit fails", envelope_fault(Method::create_commit, "Read only"), 0, std::nullopt, true, 0,
       0},
  };
  ASSERT_NO_FATAL_FAILURE(scan_samples());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    scenario_.faults = {c.fault};
    server_.reset();
    ASSERT_NO_FATAL_FAILURE(start_server());
    const auto links_before = server_->pirk_links().size();

    auto answer = upload(arguments());
    const std::string server_text = "Some(AccessDenied(AccessDenied)): " + c.fault.error->message;
    if (c.ends_upload) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().text, server_text);
    } else {
      ASSERT_TRUE(answer) << answer.error().text;
      const std::string errors =
          c.failed_profile ? "[\"" + *c.failed_profile + ": " + server_text + "\"]" : "[]";
      EXPECT_EQ(*answer, "[" + std::to_string(c.uploaded) + ",3," + errors + "]");
    }
    EXPECT_EQ(server_->uploads().size(), c.uploads_on_server);
    EXPECT_EQ(server_->pirk_links().size() - links_before, c.links_on_server);
    EXPECT_LE(server_->commits().size(), 1U);
  }
}

TEST_F(ProfileUpload, AFailedProfileIsNotAnnouncedAsCreated) {
  scenario_.faults = {envelope_fault(Method::create_feature2, "Profile rejected")};
  ASSERT_NO_FATAL_FAILURE(start_server());
  ASSERT_NO_FATAL_FAILURE(scan_samples());
  auto args = arguments();
  args.link_to_pirk.reset();
  args.selected_attributes = "[]";
  ASSERT_TRUE(upload(args));
  Lines expected = profile_lines("east", false);
  for (const auto* name : {"north", "south"}) {
    auto lines = profile_lines(name, true);
    expected.insert(expected.end(), lines.begin(), lines.end());
  }
  EXPECT_EQ(lines_of(progress_.str()), expected);
  EXPECT_EQ(requests_of(Method::create_link_adjacency), 0U);
}

TEST_F(ProfileUpload, AProfileWithoutItsExaggerationIsReportedNotGivenAnothersValue) {
  ASSERT_NO_FATAL_FAILURE(start_server());
  ASSERT_NO_FATAL_FAILURE(scan_samples());
  // As if north's feature had no VEX: the scan's flat list no longer lines up with the names.
  {
    auto data = files_.lock().value();
    for (auto& file : data->location_files) {
      if (file.path.filename() != "L_north.shp") continue;
      auto& attributes = file.headers.at(0).attributes;
      std::erase_if(attributes, [](const kel_parsers::HeaderAttribute& entry) {
        return kel_geometry::fmt_attribute_key(entry.key) == "VEX";
      });
    }
    data->exaggeration_values =
        std::vector{sample("east").exaggeration, sample("south").exaggeration};
  }
  auto answer = upload(arguments());
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(*answer, R"([2,3,["north: Exaggeration attribute is missing"]])");
  for (const auto& feature : server_->uploads()) {
    const auto& profile = sample(feature.collection.header.name());
    EXPECT_DOUBLE_EQ(feature.parts.front().points.front().z,
                     samples::sample_horizon_start_depth(profile, 0) / profile.exaggeration);
  }
}

// Three profiles in one location file, told apart by NAME, each with its own exaggeration in
// VEX and its own horizon file; their position lines lie 5 km apart.
struct SharedLocationFolder {
  static constexpr std::array<const char*, 3> names = {"a", "b", "c"};
  static constexpr std::array<double, 3> exaggerations = {1.0, 2.0, 4.0};
  static double north_of(std::size_t profile) { return 5000.0 * static_cast<double>(profile); }
  static constexpr double depth = -100.0;

  static void write(const std::filesystem::path& folder) {
    namespace fixtures = kel_parsers::gdal_based::testing;
    fixtures::Layer location{.name = "L_all",
                             .geometry_type = wkbLineString,
                             .epsg = 25832,
                             .fields = {{"NAME", OFTString}, {"VEX", OFTReal}},
                             .rows = {}};
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string y = std::to_string(north_of(i));
      location.rows.push_back(
          {"LINESTRING (0 " + y + ",1000 " + y + ")", {std::string(names[i]), exaggerations[i]}});
      fixtures::write_shapefile(
          folder / (std::string("H_") + names[i] + ".shp"),
          {.name = "horizon",
           .geometry_type = wkbLineString,
           .epsg = std::nullopt,
           .fields = {},
           .rows = {{"LINESTRING (0 " + std::to_string(depth) + ",500 -300)", {}}}});
    }
    fixtures::write_shapefile(folder / "L_all.shp", location);
  }
};

constexpr const char* kSharedLocationMask = R"([["L_","","H_","","F_","","",""],"NAME","VEX"])";
// The masks of the sample folders, names from the file names.
constexpr const char* kSampleMask = R"([["L_","","H_","","F_","","M_",""],null,"VEX"])";

// The page shows no profile once the folder is listed without masks; the upload must not send
// the profiles the masks found before.
TEST_F(ProfileUpload, AFolderListedWithoutMasksLeavesNothingToUpload) {
  ASSERT_NO_FATAL_FAILURE(start_server());
  SharedLocationFolder::write(folder_->path());
  **folder_state_.lock() = folder_->path();
  ASSERT_EQ(apply_mask(kSharedLocationMask, folder_state_, mask_, files_).value_or("failed"),
            R"([["a","b","c"],[]])");
  const auto listed =
      apply_mask(R"([["","","","","","","",""],null,null])", folder_state_, mask_, files_);
  ASSERT_TRUE(listed);
  ASSERT_TRUE(listed->starts_with("[[],")) << *listed;

  auto answer = upload(arguments());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, kNothingToUploadText);
  EXPECT_TRUE(server_->recorded_requests().empty());
}

TEST_F(ProfileUpload, AScanThatStoppedPartWayLeavesNothingToUploadUntilTheMasksAreAppliedAgain) {
  ASSERT_NO_FATAL_FAILURE(start_server());
  SharedLocationFolder::write(folder_->path());
  **folder_state_.lock() = folder_->path();
  ASSERT_TRUE(apply_mask(kSharedLocationMask, folder_state_, mask_, files_));
  // A folder named as a fault file stops the next scan after the location files.
  const auto broken = folder_->path() / "F_b.shp";
  std::filesystem::create_directory(broken);
  const auto failed = apply_mask(kSharedLocationMask, folder_state_, mask_, files_);
  ASSERT_FALSE(failed);

  // The refusal says why the scan left nothing.
  auto answer = upload(arguments());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, failed.error().text);
  EXPECT_TRUE(server_->recorded_requests().empty());

  std::filesystem::remove(broken);
  ASSERT_TRUE(apply_mask(kSharedLocationMask, folder_state_, mask_, files_));
  auto args = arguments();
  args.selected_attributes = "[]";
  EXPECT_EQ(upload(args).value_or("failed"), "[3,3,[]]");
}

TEST_F(ProfileUpload, AFailedMaskBlocksTheUploadUntilAMaskAppliesCleanly) {
  ASSERT_NO_FATAL_FAILURE(start_server());
  ASSERT_NO_FATAL_FAILURE(scan_samples());
  // AUTHOR holds texts: the masks fail, and the profiles found before must not go up with
  // exaggeration 1 instead of the attribute the user chose.
  const auto failed = apply_mask(R"([["L_","","H_","","F_","","M_",""],null,"AUTHOR"])",
                                 folder_state_, mask_, files_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "Exaggeration attribute is not a number");

  // The refusal keeps the scan's reason: the masks match, the attribute is what to change.
  auto answer = upload(arguments());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, "Exaggeration attribute is not a number");
  EXPECT_TRUE(server_->recorded_requests().empty());

  ASSERT_TRUE(apply_mask(kSampleMask, folder_state_, mask_, files_));
  EXPECT_EQ(upload(arguments()).value_or("failed"), "[3,3,[]]");
}

// How a case spoils one file of the sample folder.
using Spoil = std::function<void(const std::filesystem::path& folder, const std::string& file)>;

// Cut to half its length, as an interrupted copy leaves it: GDAL still lists every feature of the
// file and reads what is left, and says that a record is lost only through its error state.
void cut_in_half(const std::filesystem::path& folder, const std::string& file) {
  std::filesystem::resize_file(folder / file, std::filesystem::file_size(folder / file) / 2);
}

// Without its index (.shx), GDAL does not open the shapefile at all.
void remove_index(const std::filesystem::path& folder, const std::string& file) {
  std::filesystem::remove((folder / file).replace_extension(".shx"));
}

// A header that is no shapefile's: GDAL does not open the file.
void overwrite_header(const std::filesystem::path& folder, const std::string& file) {
  std::fstream out(folder / file, std::ios::in | std::ios::out | std::ios::binary);
  out << std::string(100, 'x');
}

// Moved out of the folder into `outside`, with its side files, and a link to it left in its place:
// a shared folder in which someone put a link to a file of their choice under a profile's name.
Spoil linked_out(std::filesystem::path outside) {
  return
      [outside = std::move(outside)](const std::filesystem::path& folder, const std::string& file) {
        const std::filesystem::path there = outside / folder.filename();
        std::filesystem::create_directories(there);
        for (const char* extension : {".shp", ".shx", ".dbf", ".prj"}) {
          const auto name = std::filesystem::path(file).replace_extension(extension);
          if (std::filesystem::exists(folder / name)) {
            std::filesystem::rename(folder / name, there / name);
          }
        }
        std::filesystem::create_symlink(there / file, folder / file);
      };
}

struct DamagedFileCase {
  std::string label;
  std::string file;
  std::string profile;
  std::optional<double> fixed_exaggeration;
  // Spoilt before the scan (the scan lists it without its features) or after it (a copy still
  // running while the masks were applied).
  bool before_scan;
  Spoil spoil;
  // The start of the profile's error after the profile name, and the file name it carries (none
  // where GDAL's own message, which says why the file does not open, names it for some causes
  // only).
  std::string error_start;
  std::string error_names;
};

TEST_F(ProfileUpload, AFileThatCannotBeReadFailsItsProfileNamingItAndTheOthersAreStoredComplete) {
  const std::string damaged = " is damaged or incomplete: feature ";
  const std::string not_opened = "GDAL method 'GDALOpenEx' returned a NULL pointer.";
  const std::string not_followed =
      " is a link to a file outside the chosen folder, which is not followed'";
  auto outside = kel_testing::TemporaryDirectory::create("profile-upload-outside");
  ASSERT_TRUE(outside) << outside.error();
  const std::vector<DamagedFileCase> cases = {
      {"horizon file cut", "H_north.shp", "north", std::nullopt, true, cut_in_half,
       "H_north.shp" + damaged, "H_north.shp"},
      {"horizon file cut after the scan", "H_north.shp", "north", std::nullopt, false, cut_in_half,
       "H_north.shp" + damaged, "H_north.shp"},
      {"location file cut, exaggeration from its attribute", "L_south.shp", "south", std::nullopt,
       true, cut_in_half, "L_south.shp" + damaged, "L_south.shp"},
      // The scan read the exaggeration while the file was whole.
      {"location file cut after the scan, exaggeration from its attribute", "L_south.shp", "south",
       std::nullopt, false, cut_in_half, "L_south.shp" + damaged, "L_south.shp"},
      {"location file cut, fixed exaggeration", "L_south.shp", "south", 2.0, true, cut_in_half,
       "L_south.shp" + damaged, "L_south.shp"},
      {"horizon file without its index", "H_north.shp", "north", std::nullopt, true, remove_index,
       not_opened, "H_north.shx"},
      {"location file without its index, exaggeration from its attribute", "L_south.shp", "south",
       std::nullopt, true, remove_index, not_opened, "L_south.shx"},
      {"location file whose header is no shapefile's", "L_south.shp", "south", 2.0, true,
       overwrite_header, not_opened, ""},
      {"horizon file linked out of the folder", "H_north.shp", "north", std::nullopt, true,
       linked_out(outside->path()), "invalid file : 'H_north.shp" + not_followed, "H_north.shp"},
      {"horizon file linked out of the folder after the scan", "H_north.shp", "north", std::nullopt,
       false, linked_out(outside->path()), "invalid file : 'H_north.shp" + not_followed,
       "H_north.shp"},
      {"location file linked out of the folder, exaggeration from its attribute", "L_south.shp",
       "south", std::nullopt, true, linked_out(outside->path()),
       "invalid file : 'L_south.shp" + not_followed, "L_south.shp"},
      {"location file linked out of the folder after the scan", "L_south.shp", "south", 2.0, false,
       linked_out(outside->path()), "invalid file : 'L_south.shp" + not_followed, "L_south.shp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server_.reset();
    ASSERT_NO_FATAL_FAILURE(start_server());
    auto folder = kel_testing::TemporaryDirectory::create("profile-upload-damaged");
    ASSERT_TRUE(folder) << folder.error();
    folder_.emplace(std::move(*folder));
    ASSERT_NO_FATAL_FAILURE(write_samples());
    if (!c.before_scan) {
      ASSERT_NO_FATAL_FAILURE(scan(std::nullopt));
    }
    c.spoil(folder_->path(), c.file);
    if (c.before_scan) {
      ASSERT_NO_FATAL_FAILURE(scan(std::nullopt));
    }
    // Every profile stays listed; a file spoilt before the scan without its features, of which
    // the window shows none.
    EXPECT_EQ(files_.lock().value()->profile_names, (Lines{"east", "north", "south"}));
    if (c.before_scan) {
      const auto data = files_.lock().value();
      for (const auto* files : {&data->location_files, &data->horizon_files}) {
        for (const MatchedFile& matched : *files) {
          if (matched.path.filename() == c.file) {
            EXPECT_TRUE(matched.headers.empty());
          }
        }
      }
    }

    auto args = arguments();
    args.fixed_exaggeration_value = c.fixed_exaggeration;
    auto answer = upload(args);
    ASSERT_TRUE(answer) << answer.error().text;
    const auto summary = nlohmann::json::parse(*answer);
    EXPECT_EQ(summary.at(0), 2);
    EXPECT_EQ(summary.at(1), 3);
    ASSERT_EQ(summary.at(2).size(), 1U) << *answer;
    const std::string error = summary.at(2).at(0);
    EXPECT_TRUE(error.starts_with(c.profile + ": " + c.error_start)) << error;
    EXPECT_NE(error.find(c.error_names), std::string::npos) << error;

    std::vector<std::string> stored;
    for (const auto& feature : server_->uploads()) {
      const auto& profile = sample(feature.collection.header.name());
      stored.push_back(profile.name);
      EXPECT_EQ(feature.parts.size(), profile.horizon_lines + 2 + 1) << profile.name;
    }
    std::vector<std::string> others;
    for (const auto* name : {"east", "north", "south"}) {
      if (name != c.profile) others.push_back(name);
    }
    EXPECT_EQ(stored, others);
  }
}

// A link that stays inside the folder is followed, with the side files beside its real file.
TEST_F(ProfileUpload, AProfileFileLinkedInsideTheFolderIsReadWhereItLies) {
  ASSERT_NO_FATAL_FAILURE(start_server());
  ASSERT_NO_FATAL_FAILURE(write_samples());
  const std::filesystem::path data = folder_->path() / "data";
  std::filesystem::create_directory(data);
  for (const char* file : {"H_north", "L_south"}) {
    for (const char* extension : {".shp", ".shx", ".dbf"}) {
      std::filesystem::rename(folder_->path() / (std::string(file) + extension),
                              data / (std::string(file) + extension));
    }
    std::filesystem::create_symlink(std::filesystem::path("data") / (std::string(file) + ".shp"),
                                    folder_->path() / (std::string(file) + ".shp"));
  }
  ASSERT_NO_FATAL_FAILURE(scan());
  EXPECT_EQ(files_.lock().value()->profile_names, (Lines{"east", "north", "south"}));
  ASSERT_EQ(upload(arguments()).value_or("failed"), "[3,3,[]]");
  for (const auto& feature : server_->uploads()) {
    const auto& profile = sample(feature.collection.header.name());
    EXPECT_EQ(feature.parts.size(), profile.horizon_lines + 2 + 1) << profile.name;
  }
}

TEST_F(ProfileUpload, AFixedExaggerationAndAMarginApplyToEveryProfile) {
  ASSERT_NO_FATAL_FAILURE(start_server());
  ASSERT_NO_FATAL_FAILURE(scan_samples());
  auto args = arguments();
  args.fixed_exaggeration_value = 4.0;
  args.gatekind = 0.1;
  ASSERT_EQ(upload(args).value_or("failed"), "[3,3,[]]");
  for (const auto& feature : server_->uploads()) {
    const auto& profile = sample(feature.collection.header.name());
    EXPECT_DOUBLE_EQ(feature.parts.front().points.front().z,
                     samples::sample_horizon_start_depth(profile, 0) / 4.0);
  }
}

TEST_F(ProfileUpload, NothingToUploadMakesNoCommitAndSaysSo) {
  ASSERT_NO_FATAL_FAILURE(start_server());
  // Before any scan, and after masks that match no location file in the folder.
  for (bool scanned : {false, true}) {
    SCOPED_TRACE(scanned ? "masks matching nothing" : "no scan");
    if (scanned) {
      **folder_state_.lock() = folder_->path();
      ASSERT_EQ(apply_mask(kSampleMask, folder_state_, mask_, files_).value_or("failed"),
                "[[],[]]");
    }
    auto answer = upload(arguments());
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text, kNothingToUploadText);
    EXPECT_TRUE(server_->recorded_requests().empty());
    EXPECT_TRUE(progress_.str().empty());
  }
}

struct RefusalCase {
  std::string label;
  std::function<void(ProfileUpload&, UploadArguments&)> change;
  std::string text;
};

TEST_F(ProfileUpload, RefusesBeforeAnyServerCall) {
  const std::vector<RefusalCase> cases = {
      {"no user data", [](ProfileUpload& t, UploadArguments&) { **t.user_data_.lock() = {}; },
       "Missing user credentials"},
      {"no class fetched",
       [](ProfileUpload& t, UploadArguments&) { (**t.user_data_.lock())->selected_class.reset(); },
       "we have something selected"},
      {"reference system beyond the list",
       [](ProfileUpload&, UploadArguments& args) { args.selected_srs_index = 3; },
       std::string(kUnknownSrsText)},
      {"Pirk line beyond the list",
       [](ProfileUpload&, UploadArguments& args) { args.link_to_pirk = 3; },
       std::string(kUnknownPirkText)},
      {"selection the page never sends",
       [](ProfileUpload&, UploadArguments& args) { args.selected_attributes = "[[1]]"; },
       "we know what we send"},
      {"scan of an earlier folder",
       [](ProfileUpload& t, UploadArguments&) {
         **t.folder_state_.lock() = t.folder_->path() / "elsewhere";
       },
       std::string(kStaleScanText)},
  };
  ASSERT_NO_FATAL_FAILURE(scan_samples());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server_.reset();
    ASSERT_NO_FATAL_FAILURE(start_server());
    **folder_state_.lock() = folder_->path();
    auto args = arguments();
    c.change(*this, args);
    auto answer = upload(args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text, c.text);
    EXPECT_TRUE(server_->recorded_requests().empty());
  }
}

TEST_F(ProfileUpload, ASecondUploadWhileOneRunsIsRefused) {
  ASSERT_NO_FATAL_FAILURE(start_server());
  ASSERT_NO_FATAL_FAILURE(scan_samples());
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  const ConnectUploadServer blocking =
      [&](AppState&) -> ServerResult<std::unique_ptr<UploadServer>> {
    entered.set_value();
    released.wait();
    return std::unexpected(kel_helper::ErrorReport::message("stopped"));
  };
  std::ostringstream first_progress;
  auto first = std::async(std::launch::async, [&] {
    return upload_profiles(arguments(), {app_, user_data_, files_, mask_, folder_state_}, blocking,
                           first_progress);
  });
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  auto second = upload(arguments());
  release.set_value();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text, "An upload is already running");
  EXPECT_EQ(first.get().error().text, "stopped");
  // Once the first has ended, uploads run again.
  EXPECT_TRUE(upload(arguments()));
}

// The server holds the second profile's upload when the user stops: the held call is cancelled,
// the third profile is not tried, and the upload ends as a failed one does, saying how many
// profiles it stored; the watch knows which, and in which commit.
TEST_F(ProfileUpload, AStopCancelsTheProfileUnderWayAndStoresNoFurtherOne) {
  testing::hold_uploads_after_the_first(scenario_);
  ASSERT_NO_FATAL_FAILURE(start_server());
  ASSERT_NO_FATAL_FAILURE(scan_samples());
  UploadWatch watch;
  std::ostringstream progress;
  auto upload = std::async(std::launch::async, [&] {
    return upload_profiles(arguments(), {app_, user_data_, files_, mask_, folder_state_},
                           connect_kel_api_upload_server, progress, watch);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (testing::upload_calls(*server_) < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(testing::upload_calls(*server_), 2U);
  EXPECT_TRUE(watch.running());

  watch.request_stop();
  const bool ended = upload.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // The server's stop ends a held call, so that a failing test does not wait for the hold.
  if (!ended) server_->stop();
  ASSERT_TRUE(ended);
  const auto answer = upload.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, "The upload was stopped: 1 of 3 profiles were stored.");
  EXPECT_FALSE(watch.running());
  EXPECT_EQ(testing::upload_calls(*server_), 2U);
  const std::string third = files_.lock().value()->profile_names.at(2);
  EXPECT_EQ(progress.str().find("Preparing creation of profile " + third), std::string::npos)
      << progress.str();

  const auto uploads = server_->uploads();
  ASSERT_EQ(uploads.size(), 1U);
  const auto commits = server_->commits();
  ASSERT_EQ(commits.size(), 1U);
  const auto record = watch.record();
  EXPECT_EQ(record.commit_id, commits[0].id);
  EXPECT_EQ(record.stored, std::vector<std::string>{uploads[0].collection.header.name()});
  EXPECT_EQ(record.planned, 3U);
}

}  // namespace
}  // namespace quenby::upload
