// The folder scan's file-name work: which files become profiles, which kind each other
// shapefile joins and what stays unmatched. Headers are read elsewhere; here every file reads as
// one without features.
#include "quenby/folder_scan.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "kel_testing/temporary_directory.hpp"
#include "quenby/profile_attributes.hpp"

namespace quenby {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Header reader that succeeds with an empty list whatever the file. The outcome of a scan then
// rests on file names alone, and the test files need no real shapefile content.
ProfileHeaders no_headers(const kel_parsers::OpenFolder&, const std::string&) {
  return std::vector<kel_parsers::FileHeader>{};
}

// Header reader that fails for every file and puts the file's name in the error, so a test can
// tell which file the scan was reading when it stopped.
ProfileHeaders unreadable(const kel_parsers::OpenFolder&, const std::string& file_name) {
  return std::unexpected(kel_geometry::ErrorReport::message("cannot read " + file_name));
}

// Drops the directory, which differs for each temporary folder, and keeps the order, so expected
// lists can be written as plain names and also check the sorting.
Names scanned_names(const std::vector<MatchedFile>& files) {
  Names names;
  for (const auto& file : files) names.push_back(file.path.filename().string());
  return names;
}

// What a scan left in the file data, by file name.
struct StoredFiles {
  // The defaulted comparison goes through the lists element by element, so a wrong order counts as
  // a difference.
  Names location, horizon, fault, misc, profile_names;
  bool operator==(const StoredFiles&) const = default;
};

StoredFiles stored_files(FileDataState& state) {
  const auto data = state.lock().value();
  return {scanned_names(data->location_files), scanned_names(data->horizon_files),
          scanned_names(data->fault_files), scanned_names(data->misc_files), data->profile_names};
}

// Members are public so that the table cases below can prepare the folder and states.
class FolderScan : public ::testing::Test {
 public:
  // Besides the framework's call before each test, the table tests call this once per case. Each
  // call puts a new, empty directory in place of the last one and stores its path, so no files
  // carry over between cases. The mask and file states are not reset here.
  void SetUp() override {
    auto made = kel_testing::TemporaryDirectory::create("folder-scan");
    ASSERT_TRUE(made.has_value()) << made.error();
    folder_.emplace(std::move(*made));
    **folder_state_.lock() = folder_->path();
  }

  void add_files(const Names& names) {
    // The content is no valid shapefile, which is enough because the readers passed to the scan do
    // not open it. The temporary stream closes at the end of the statement, so the file is
    // complete before a scan starts.
    for (const auto& name : names) std::ofstream(folder_->path() / name) << "x";
  }
  void add_folders(const Names& names) {
    for (const auto& name : names) fs::create_directory(folder_->path() / name);
  }

  // Stores the mask first, because the scan takes it from the state and not as an argument. The
  // folder must be set by then, which SetUp does.
  WorkflowResult<ScanResult> scan(ProfileMask mask, ProfileHeaderReader read_headers = no_headers) {
    **mask_state_.lock() = std::move(mask);
    return scan_profile_folder(folder_state_, mask_state_, file_state_, read_headers);
  }

  // A file data that no scan of these tests would produce, to see what a scan leaves alone.
  void mark_file_data() {
    **file_state_.lock() = FileData{.exaggeration_values = std::vector{2.0},
                                    .location_files = {{"/old/L_earlier.shp", {}, {}}},
                                    .profile_names = {"earlier"}};
  }
  const StoredFiles marked{{"L_earlier.shp"}, {}, {}, {}, {"earlier"}};

  // Optional because creating the directory can fail, and because SetUp has to be able to replace
  // it between cases.
  std::optional<kel_testing::TemporaryDirectory> folder_;
  FolderState folder_state_;
  UserMaskState mask_state_;
  FileDataState file_state_;
};

// One row of the table. result is what the scan answers, the profile names and then the shapefiles
// left unmatched; kept is what it stores in the file data.
struct ScanCase {
  std::string label;
  ProfileMask mask;
  Names files;
  Names folders;
  ScanResult result;
  StoredFiles kept;
};

TEST_F(FolderScan, SortsFilesByMasksAsTheTableSays) {
  const ProfileMask location_and_horizon{.location_prefix = "L_", .horizon_prefix = "H_"};
  // In the first case L_north.shp and L_south.shp give the profiles north and south. H_north.shp
  // joins north, H_east.shp finds no profile east and is reported as unmatched, and notes.txt
  // appears nowhere. In the case of literal names, "b.c" does not take H_bxc.shp, although a dot
  // read as a pattern would fit the x.
  const std::vector<ScanCase> cases = {
      {"worked example",
       location_and_horizon,
       {"L_north.shp", "L_south.shp", "H_north.shp", "H_east.shp", "notes.txt"},
       {"data"},
       {{"north", "south"}, {"H_east.shp"}},
       {{"L_north.shp", "L_south.shp"}, {"H_north.shp"}, {}, {}, {"north", "south"}}},
      {"every kind, horizon before fault before misc",
       {.location_prefix = "L_",
        .horizon_prefix = "H_",
        .fault_prefix = "F_",
        .misc_prefix = "",
        .misc_suffix = "_misc"},
       {"L_a.shp", "H_a.shp", "F_a.shp", "a_misc.shp", "F_b.shp"},
       {},
       {{"a"}, {"F_b.shp"}},
       {{"L_a.shp"}, {"H_a.shp"}, {"F_a.shp"}, {"a_misc.shp"}, {"a"}}},
      {"a longer name keeps its own files",
       location_and_horizon,
       {"L_north.shp", "L_northeast.shp", "H_northeast.shp", "H_north.shp"},
       {},
       {{"north", "northeast"}, {}},
       {{"L_north.shp", "L_northeast.shp"},
        {"H_north.shp", "H_northeast.shp"},
        {},
        {},
        {"north", "northeast"}}},
      {"names are matched literally in the kind patterns",
       location_and_horizon,
       {"L_a(1).shp", "H_a(1).shp", "H_a1.shp", "L_b.c.shp", "H_bxc.shp"},
       {},
       {{"a(1)", "b.c"}, {"H_a1.shp", "H_bxc.shp"}},
       {{"L_a(1).shp", "L_b.c.shp"}, {"H_a(1).shp"}, {}, {}, {"a(1)", "b.c"}}},
      {"mask texts with groups of their own: the name is the named group",
       {.location_prefix = "(L|P)_", .location_suffix = "_(v[0-9])", .horizon_prefix = "(H|K)_"},
       {"L_north_v1.shp", "P_south_v2.shp", "K_north.shp", "H_south.shp", "H_east.shp"},
       {},
       {{"north", "south"}, {"H_east.shp"}},
       {{"L_north_v1.shp", "P_south_v2.shp"},
        {"H_south.shp", "K_north.shp"},
        {},
        {},
        {"north", "south"}}},
      {"nothing fits the location mask",
       location_and_horizon,
       {"H_north.shp", "other.shp", "notes.txt"},
       {},
       {{}, {"H_north.shp", "other.shp"}},
       {}},
      {"without a location text every shapefile is a location file",
       {.horizon_prefix = "H_"},
       {"H_a.shp", "b.shp", "c.txt"},
       {},
       {{"H_a", "b"}, {}},
       {{"H_a.shp", "b.shp"}, {}, {}, {}, {"H_a", "b"}}},
      {"upper-case extensions and other files are in no list",
       location_and_horizon,
       {"L_a.shp", "H_a.SHP", "H_a.shp.xml", "L_b.SHP"},
       {},
       {{"a"}, {}},
       {{"L_a.shp"}, {}, {}, {}, {"a"}}},
      {"sub-folders: passed over first, sorted like files second",
       location_and_horizon,
       {"L_a.shp"},
       {"L_dir.shp", "H_a.shp", "other.shp", "plain"},
       {{"a"}, {"other.shp"}},
       {{"L_a.shp"}, {"H_a.shp"}, {}, {}, {"a"}}},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.label);
    // Needed in each round: files of the case before would otherwise be scanned again and turn up
    // in this one's lists.
    SetUp();
    add_files(one.files);
    add_folders(one.folders);
    // Leftovers must be there before the scan; if it failed to replace them, "L_earlier.shp" and
    // "earlier" would show up in the comparison below.
    mark_file_data();
    const auto result = scan(one.mask);
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(*result, one.result);
    EXPECT_EQ(stored_files(file_state_), one.kept);
  }
}

// No profile is shown for a folder listed without masks, and none is left for the upload.
TEST_F(FolderScan, WithoutMasksListsEveryShapefileAndClearsTheFileData) {
  // Given out of order, while the answer is sorted. The upper-case extension, the .dbf file and
  // the sub-folder e.shp must all be missing from it.
  add_files({"b.shp", "a.shp", "c.SHP", "d.dbf"});
  add_folders({"e.shp"});
  // A misc prefix with a name attribute is treated like no mask at all. A horizon prefix alone is
  // not: in the table above it makes every shapefile a location file.
  for (const ProfileMask& mask :
       {ProfileMask{}, ProfileMask{.misc_prefix = "M_", .name_attribute = "NAME"}}) {
    // Marked again for the second mask, since the first scan has already cleared the data.
    mark_file_data();
    const auto result = scan(mask);
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(*result, (ScanResult{{}, {"a.shp", "b.shp"}}));
    EXPECT_EQ(stored_files(file_state_), StoredFiles{});
    EXPECT_FALSE(file_state_.lock().value()->exaggeration_values.has_value());
  }
}

// Finding no profile is a success, not an error: x.shp lacks the prefix "L_", yet the scan returns
// a value and the earlier data is gone.
TEST_F(FolderScan, MasksThatFindNoProfileResetTheFileData) {
  add_files({"x.shp"});
  mark_file_data();
  ASSERT_TRUE(scan({.location_prefix = "L_"}).has_value());
  EXPECT_EQ(stored_files(file_state_), StoredFiles{});
  EXPECT_FALSE(file_state_.lock().value()->exaggeration_values.has_value());
}

// prepare runs on the fixture after SetUp and can add files or change the stored folder.
// error_start is compared with the beginning of the message only, since a pattern error goes on
// with details after that text.
struct FailedScanCase {
  std::string label;
  std::function<void(FolderScan&)> prepare;
  ProfileMask mask;
  ProfileHeaderReader read_headers;
  std::string error_start;
};

// Whatever stops a scan, the page then shows no profiles, and the upload finds none either: the
// earlier scan's lists do not belong to the folder and masks the user now has.
TEST_F(FolderScan, EveryFailedScanLeavesNoProfiles) {
  const ProfileMask location{.location_prefix = "L_"};
  const auto location_and_horizon_files = [](FolderScan& t) {
    t.add_files({"L_a.shp", "H_a.shp"});
  };
  const std::vector<FailedScanCase> cases = {
      {"no folder", [](FolderScan& t) { **t.folder_state_.lock() = std::nullopt; }, location,
       no_headers, "No folder selected!"},
      {"no folder, no masks",
       [](FolderScan& t) { **t.folder_state_.lock() = std::nullopt; },
       {},
       no_headers,
       "No folder selected!"},
      {"folder that cannot be listed",
       [](FolderScan& t) { **t.folder_state_.lock() = t.folder_->path() / "missing"; },
       {},
       no_headers,
       "No such file or directory (os error 2)"},
      {"invalid location mask",
       location_and_horizon_files,
       {.location_prefix = "L_("},
       no_headers,
       "Invalid mask pattern "},
      {"invalid fault mask",
       location_and_horizon_files,
       {.location_prefix = "L_", .fault_suffix = "[z"},
       no_headers,
       "Invalid mask pattern "},
      {"file name that is not UTF-8",
       [](FolderScan& t) {
         // The second name holds a byte that is not UTF-8, so this case needs a file system that
         // accepts arbitrary bytes in names. One such name stops the whole scan, although L_a.shp
         // is fine.
         t.add_files({"L_a.shp", "L_\xff.shp"});
       },
       location, no_headers, "File name is not valid UTF-8: L_\xEF\xBF\xBD.shp"},
      {"location file that cannot be read",
       location_and_horizon_files,
       {.location_prefix = "L_", .horizon_prefix = "H_"},
       unreadable,
       "cannot read L_a.shp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A failed ASSERT inside SetUp only leaves SetUp. This wrapper ends the test too, before a
    // case runs on a missing folder.
    ASSERT_NO_FATAL_FAILURE(SetUp());
    // Has to follow SetUp, which stores the new folder's path and would undo a case that clears or
    // redirects it.
    c.prepare(*this);
    mark_file_data();
    const auto result = scan(c.mask, c.read_headers);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().text.starts_with(c.error_start)) << result.error().text;
    // Holds for failures at every stage: before the listing, in the masks, in a file name and
    // while reading headers.
    EXPECT_EQ(stored_files(file_state_), StoredFiles{});
    const auto data = file_state_.lock().value();
    EXPECT_FALSE(data->exaggeration_values.has_value());
    // The mask of a failed scan is not remembered either.
    EXPECT_FALSE(data->scan_mask.has_value());
  }
}

}  // namespace
}  // namespace quenby
