// The profile folder scan, in two passes over the folder.
#include "quenby/folder_scan.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "quenby/folder_listing.hpp"
#include "quenby/mask_spec.hpp"
#include "quenby/profile_attributes.hpp"
#include "quenby/profile_patterns.hpp"
#include "quenby/unique_profile_names.hpp"

namespace quenby {
namespace {

constexpr std::string_view kScanLockText = "Lock poisoned";

WorkflowResult<std::filesystem::path> chosen_folder(FolderState& folder_state) {
  auto folder = lock_state(folder_state, kScanLockText);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (!**folder) return std::unexpected(WorkflowError{std::string(kNoFolderText)});
  return ***folder;
}

ScanResult scan_without_masks(const std::vector<FolderEntry>& entries) {
  const NamePattern shapefile = shapefile_pattern();
  ScanResult result;
  for (const auto& entry : entries) {
    if (!entry.is_directory && shapefile.matches(entry.name)) {
      result.unmatched_files.push_back(entry.name);
    }
  }
  return result;
}

struct KindPass {
  ProfileFileKind kind;
  KindPatterns patterns;
  std::vector<ProfileFileMatch> files;
};

// One folder descriptor for the whole scan: its two listings and every file read go through it.
class MaskedScan {
 public:
  MaskedScan(kel_parsers::OpenFolder& folder, const ProfileMask& mask, FileDataState& file_state,
             ProfileHeaderReader read_headers)
      : open_folder_(folder),
        folder_(folder.path()),
        mask_(mask),
        file_state_(file_state),
        read_headers_(read_headers) {}

  WorkflowResult<ScanResult> run(const std::vector<FolderEntry>& first_listing) {
    auto location = location_pattern(mask_.location_prefix, mask_.location_suffix);
    if (!location) return std::unexpected(std::move(location.error()));

    auto location_files =
        read_kind_files(open_folder_, location_files_of(*location, first_listing),
                        mask_.name_attribute, mask_.exaggeration_attribute_name, read_headers_);
    if (!location_files) return std::unexpected(std::move(location_files.error()));
    if (auto unique = check_unique_profile_names(location_files->files, name_origin()); !unique) {
      return std::unexpected(std::move(unique.error()));
    }
    std::vector<std::string> profile_names = location_files->attributes.names;

    // Every pattern is compiled before anything is stored, so an invalid mask changes nothing.
    auto kinds = kind_passes(profile_names);
    if (!kinds) return std::unexpected(std::move(kinds.error()));

    if (auto stored = store_location(std::move(*location_files)); !stored) {
      return std::unexpected(std::move(stored.error()));
    }

    auto second_listing = list_folder(open_folder_);
    if (!second_listing) return std::unexpected(std::move(second_listing.error()));
    ScanResult result{.profile_names = std::move(profile_names), .unmatched_files = {}};
    sort_to_kinds(*location, *second_listing, *kinds, result.unmatched_files);

    for (auto& pass : *kinds) {
      auto collected = collect_profile_attributes(open_folder_, pass.kind, pass.files, file_state_,
                                                  std::nullopt, std::nullopt, read_headers_);
      if (!collected) return std::unexpected(std::move(collected.error()));
    }
    if (auto finished = finish(); !finished) return std::unexpected(std::move(finished.error()));
    return result;
  }

 private:
  std::vector<ProfileFileMatch> location_files_of(const NamePattern& location,
                                                  const std::vector<FolderEntry>& entries) const {
    std::vector<ProfileFileMatch> files;
    for (const auto& entry : entries) {
      if (entry.is_directory) continue;
      if (auto name = location.named_group(entry.name, kProfileNameGroup)) {
        files.push_back({folder_ / entry.name, std::move(*name)});
      }
    }
    return files;
  }

  ProfileNameOrigin name_origin() const {
    return mask_.name_attribute ? ProfileNameOrigin::Attribute : ProfileNameOrigin::FileName;
  }

  // Profile names are matched against the kinds' file names as given: with a name attribute
  // they are the attribute's values, not the names in the location file names.
  WorkflowResult<std::array<KindPass, 3>> kind_passes(const std::vector<std::string>& names) const {
    auto horizon = kind_file_regexes(names, mask_.horizon_prefix, mask_.horizon_suffix);
    if (!horizon) return std::unexpected(std::move(horizon.error()));
    auto fault = kind_file_regexes(names, mask_.fault_prefix, mask_.fault_suffix);
    if (!fault) return std::unexpected(std::move(fault.error()));
    auto misc = kind_file_regexes(names, mask_.misc_prefix, mask_.misc_suffix);
    if (!misc) return std::unexpected(std::move(misc.error()));
    return std::array<KindPass, 3>{KindPass{ProfileFileKind::Horizon, std::move(*horizon), {}},
                                   KindPass{ProfileFileKind::Fault, std::move(*fault), {}},
                                   KindPass{ProfileFileKind::Misc, std::move(*misc), {}}};
  }

  // The lists of the other kinds still hold the earlier scan's files until this scan has
  // stored its own, so the file data belongs to no one scan until `finish`.
  WorkflowResult<void> store_location(KindFiles location) {
    auto data = lock_state(file_state_, kFileDataLockText);
    if (!data) return std::unexpected(std::move(data.error()));
    (*data)->location_files = std::move(location.files);
    (*data)->profile_names = std::move(location.attributes.names);
    (*data)->exaggeration_values = std::move(location.attributes.exaggeration_values);
    (*data)->scan_mask.reset();
    return {};
  }

  WorkflowResult<void> finish() {
    auto data = lock_state(file_state_, kFileDataLockText);
    if (!data) return std::unexpected(std::move(data.error()));
    (*data)->scan_mask = mask_;
    return {};
  }

  // A file belongs to at most one kind and one profile: horizon before fault before misc, and
  // within a kind the profile named first. Sub-folders are not told apart from files here.
  void sort_to_kinds(const NamePattern& location, const std::vector<FolderEntry>& entries,
                     std::array<KindPass, 3>& kinds, std::vector<std::string>& unmatched) const {
    const NamePattern shapefile = shapefile_pattern();
    for (const auto& entry : entries) {
      if (location.matches(entry.name) || !shapefile.matches(entry.name)) continue;
      bool matched = false;
      for (auto& pass : kinds) {
        if (auto index = pass.patterns.first_match(entry.name)) {
          pass.files.push_back({folder_ / entry.name, pass.patterns.profile_name(*index)});
          matched = true;
          break;
        }
      }
      if (!matched) unmatched.push_back(entry.name);
    }
  }

  kel_parsers::OpenFolder& open_folder_;
  std::filesystem::path folder_;
  const ProfileMask& mask_;
  FileDataState& file_state_;
  ProfileHeaderReader read_headers_;
};

WorkflowResult<void> clear_file_data(FileDataState& file_state,
                                     std::optional<std::string> scan_failure = std::nullopt) {
  auto data = lock_state(file_state, kFileDataLockText);
  if (!data) return std::unexpected(std::move(data.error()));
  **data = FileData{};
  (*data)->scan_failure = std::move(scan_failure);
  return {};
}

WorkflowResult<ScanResult> scan_folder(const std::filesystem::path& path, const ProfileMask& mask,
                                       FileDataState& file_state,
                                       ProfileHeaderReader read_headers) {
  auto folder = open_profile_folder(path);
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto listing = list_folder(*folder);
  if (!listing) return std::unexpected(std::move(listing.error()));
  if (!masks_in_use(mask)) {
    // The page shows no profiles for a folder listed without masks, so the upload must find
    // none either, not the profiles an earlier scan with masks found.
    if (auto cleared = clear_file_data(file_state); !cleared) {
      return std::unexpected(std::move(cleared.error()));
    }
    return scan_without_masks(*listing);
  }
  return MaskedScan(*folder, mask, file_state, read_headers).run(*listing);
}

}  // namespace

WorkflowResult<ScanResult> scan_profile_folder(FolderState& folder_state, UserMaskState& mask_state,
                                               FileDataState& file_state,
                                               ProfileHeaderReader read_headers) {
  auto folder = chosen_folder(folder_state);
  auto mask = lock_state(mask_state, kScanLockText);
  if (!mask) return std::unexpected(std::move(mask.error()));
  auto scanned = folder ? scan_folder(*folder, **mask, file_state, read_headers)
                        : WorkflowResult<ScanResult>(std::unexpected(std::move(folder.error())));
  if (!scanned) {
    // The page shows no profiles after a failed scan, and the upload must find none either: what
    // an earlier scan or this one stored part-way belongs to no folder and masks the user sees.
    // Cleared under the masks' lock, so that no other scan is part-way meanwhile. The reason stays
    // with the empty lists: it is why there is nothing to upload.
    if (auto cleared = clear_file_data(file_state, scanned.error().text); !cleared) {
      return std::unexpected(std::move(cleared.error()));
    }
  }
  return scanned;
}

WorkflowResult<void> forget_profile_folder(FolderState& folder_state, UserMaskState& mask_state,
                                           FileDataState& file_state) {
  auto mask = lock_state(mask_state, kScanLockText);
  if (!mask) return std::unexpected(std::move(mask.error()));
  **mask = ProfileMask{};
  {
    auto folder = lock_state(folder_state, kScanLockText);
    if (!folder) return std::unexpected(std::move(folder.error()));
    **folder = std::nullopt;
  }
  return clear_file_data(file_state);
}

}  // namespace quenby
