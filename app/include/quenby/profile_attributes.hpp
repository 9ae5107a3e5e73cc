// The attributes of matched profile files: per file its feature headers, the profile names it
// yields and, where asked, the exaggeration values its features hold.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quenby/profile_headers.hpp"
#include "quenby/states.hpp"
#include "quenby/workflow_error.hpp"

namespace quenby {

enum class ProfileFileKind : std::uint8_t { Location = 0, Horizon = 1, Fault = 2, Misc = 3 };

inline constexpr std::string_view kExaggerationNotANumberText =
    "Exaggeration attribute is not a number";
inline constexpr std::string_view kFileDataLockText = "lock_poisoned";

// A file the folder scan matched: its full path and the profile name its file name carries.
struct ProfileFileMatch {
  std::filesystem::path path;
  std::string profile_name;
};

// The names and exaggeration values gathered over the files of one kind. The exaggeration list
// is present once a file was read with an exaggeration attribute, even when it found none.
struct ProfileAttributes {
  std::vector<std::string> names;
  std::optional<std::vector<double>> exaggeration_values;
};

// Reads one file's headers with `read_headers` (`read_profile_file_headers` in the application)
// and derives its names and values; appends to `running` only when the whole file succeeded.
// `folder` is the scan's open folder, which holds the file.
[[nodiscard]] WorkflowResult<MatchedFile> read_profile_attributes(
    const kel_parsers::OpenFolder& folder, const ProfileFileMatch& file,
    const std::optional<std::string>& name_attribute,
    const std::optional<std::string>& exaggeration_attribute, ProfileAttributes& running,
    ProfileHeaderReader read_headers);

// All files of one kind, read and not yet stored.
struct KindFiles {
  std::vector<MatchedFile> files;
  ProfileAttributes attributes;
};

// Reads the files in order; the first failure ends the reading and drops what was read.
[[nodiscard]] WorkflowResult<KindFiles> read_kind_files(
    const kel_parsers::OpenFolder& folder, const std::vector<ProfileFileMatch>& files,
    const std::optional<std::string>& name_attribute,
    const std::optional<std::string>& exaggeration_attribute, ProfileHeaderReader read_headers);

// Replaces the kind's list in `FileDataState` as a whole.
[[nodiscard]] WorkflowResult<void> store_kind_files(ProfileFileKind kind,
                                                    std::vector<MatchedFile> files,
                                                    FileDataState& file_state);

// Reads and stores one kind; a failure leaves the kind's stored list as it was.
[[nodiscard]] WorkflowResult<ProfileAttributes> collect_profile_attributes(
    const kel_parsers::OpenFolder& folder, ProfileFileKind kind,
    const std::vector<ProfileFileMatch>& files, FileDataState& file_state,
    const std::optional<std::string>& name_attribute,
    const std::optional<std::string>& exaggeration_attribute, ProfileHeaderReader read_headers);

// The kind's list of `MatchedFile` in the file data.
[[nodiscard]] std::vector<MatchedFile>& files_of_kind(FileData& data, ProfileFileKind kind);
[[nodiscard]] const std::vector<MatchedFile>& files_of_kind(const FileData& data,
                                                            ProfileFileKind kind);

}  // namespace quenby
