// Reading the attributes of matched profile files.
#include "quenby/profile_attributes.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include "kel_geometry/attributes.hpp"
#include "kel_parsers/gdal_based/gdal_error.hpp"
#include "kel_parsers/gis/gis_readers.hpp"
#include "kel_parsers/lib/found_file.hpp"
#include "kel_parsers/lib/utf8.hpp"

namespace quenby {
namespace {

// The first entry of the header whose key text is exactly `key`.
const kel_geometry::AttributeValue* find_attribute(const kel_parsers::FileHeader& header,
                                                   const std::string& key) {
  for (const auto& attribute : header.attributes) {
    if (kel_geometry::fmt_attribute_key(attribute.key) == key) return &attribute.value;
  }
  return nullptr;
}

std::vector<std::string> names_from_attribute(const std::vector<kel_parsers::FileHeader>& headers,
                                              const std::string& name_attribute) {
  std::vector<std::string> names;
  for (const auto& header : headers) {
    if (const auto* value = find_attribute(header, name_attribute)) {
      names.push_back(kel_geometry::fmt_attribute_value(*value));
    }
  }
  return names;
}

// Only numbers count; a text is never read as a number, even "2.5".
WorkflowResult<std::vector<double>> exaggerations(
    const std::vector<kel_parsers::FileHeader>& headers, const std::string& attribute) {
  std::vector<double> values;
  for (const auto& header : headers) {
    const auto* value = find_attribute(header, attribute);
    if (value == nullptr) continue;
    if (const auto* integer = std::get_if<std::int64_t>(value)) {
      values.push_back(static_cast<double>(*integer));
    } else if (const auto* number = std::get_if<double>(value)) {
      values.push_back(*number);
    } else {
      return std::unexpected(WorkflowError{std::string(kExaggerationNotANumberText)});
    }
  }
  return values;
}

// GDAL could not open the file: its index (.shx) is missing, or its header is not a shapefile's.
bool cannot_be_opened(const kel_geometry::ErrorReport& report) {
  for (const kel_geometry::ErrorReport* at = &report; at != nullptr; at = at->cause()) {
    const auto* error = at->error_as<kel_parsers::gdal_based::GdalError>();
    if (error == nullptr) continue;
    const auto* null =
        std::get_if<kel_parsers::gdal_based::gdal_errors::NullPointer>(&error->error);
    if (null != nullptr && null->method == "GDALOpenEx") return true;
  }
  return false;
}

// A link to a file outside the folder is the scan's find, not the user's choice, and is not
// followed.
bool links_out_of_the_folder(const kel_geometry::ErrorReport& report) {
  return report.error_as<kel_parsers::LinkOutOfFolder>() != nullptr;
}

// A file that cannot be opened or read whole, or not within its reader's bounds, fails only the
// profile it stands for.
bool fails_its_profile_alone(const kel_geometry::ErrorReport& report) {
  return kel_parsers::gdal_based::is_damaged_file(report) || cannot_be_opened(report) ||
         links_out_of_the_folder(report) || kel_parsers::gis::is_unread_within_bounds(report);
}

template <typename Data>
auto& kind_list(Data& data, ProfileFileKind kind) {
  switch (kind) {
    case ProfileFileKind::Location:
      return data.location_files;
    case ProfileFileKind::Horizon:
      return data.horizon_files;
    case ProfileFileKind::Fault:
      return data.fault_files;
    case ProfileFileKind::Misc:
      break;
  }
  return data.misc_files;
}

}  // namespace

namespace {

// The name a matched file is read by: the last component of its path, as UTF-8; none for a path
// that has none or that is not UTF-8, which is then refused as such.
WorkflowResult<std::string> file_name_of(const ProfileFileMatch& file) {
  if (!file.path.has_parent_path() || !file.path.has_filename()) {
    return std::unexpected(WorkflowError{"we have good paths"});
  }
  std::string file_name = file.path.filename().string();
  if (!kel_parsers::is_valid_utf8(file_name)) {
    return std::unexpected(WorkflowError{"we can do this"});
  }
  return file_name;
}

// The profile names and exaggerations of one file from its headers, as read.
WorkflowResult<MatchedFile> attributes_of(const ProfileFileMatch& file, ProfileHeaders headers,
                                          const std::optional<std::string>& name_attribute,
                                          const std::optional<std::string>& exaggeration_attribute,
                                          ProfileAttributes& running) {
  if (!headers && !name_attribute && fails_its_profile_alone(headers.error())) {
    // A file that stands for one profile by its name, and that cannot be opened or read whole,
    // stays listed without its features: the upload reads it again and fails that profile alone,
    // naming the file, while the others go on. Such a file whose features name the profiles
    // fails the scan, since the profiles it would lose are not known.
    headers.emplace();
  }
  if (!headers) return std::unexpected(WorkflowError{display_text(headers.error())});

  std::vector<std::string> names = name_attribute ? names_from_attribute(*headers, *name_attribute)
                                                  : std::vector{file.profile_name};
  std::optional<std::vector<double>> values;
  if (exaggeration_attribute) {
    auto read = exaggerations(*headers, *exaggeration_attribute);
    if (!read) return std::unexpected(std::move(read.error()));
    values = std::move(*read);
  }

  running.names.insert(running.names.end(), names.begin(), names.end());
  if (values) {
    if (!running.exaggeration_values) running.exaggeration_values.emplace();
    running.exaggeration_values->insert(running.exaggeration_values->end(), values->begin(),
                                        values->end());
  }
  return MatchedFile{.path = file.path, .headers = std::move(*headers), .names = std::move(names)};
}

// The most files read side by side: each is read by a reader process of its own, which takes
// milliseconds to start and end whatever the file, so a folder of many small files is read by a
// few at once.
constexpr unsigned kMostReadAtOnce = 8;

// The headers of every file whose name can be read, side by side, in the files' order; a file
// whose name cannot be read is left unread.
std::vector<std::optional<ProfileHeaders>> read_side_by_side(
    const kel_parsers::OpenFolder& folder, const std::vector<ProfileFileMatch>& files,
    ProfileHeaderReader read_headers) {
  std::vector<std::optional<ProfileHeaders>> read(files.size());
  std::atomic<std::size_t> next{0};
  const auto read_next = [&] {
    for (std::size_t index = next++; index < files.size(); index = next++) {
      if (auto name = file_name_of(files[index])) read[index] = read_headers(folder, *name);
    }
  };
  const unsigned lanes =
      std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, kMostReadAtOnce);
  {
    std::vector<std::jthread> others;
    for (unsigned lane = 1; lane < std::min<std::size_t>(lanes, files.size()); ++lane) {
      others.emplace_back(read_next);
    }
    read_next();
  }
  return read;
}

}  // namespace

WorkflowResult<MatchedFile> read_profile_attributes(
    const kel_parsers::OpenFolder& folder, const ProfileFileMatch& file,
    const std::optional<std::string>& name_attribute,
    const std::optional<std::string>& exaggeration_attribute, ProfileAttributes& running,
    ProfileHeaderReader read_headers) {
  auto file_name = file_name_of(file);
  if (!file_name) return std::unexpected(std::move(file_name.error()));
  return attributes_of(file, read_headers(folder, *file_name), name_attribute,
                       exaggeration_attribute, running);
}

WorkflowResult<KindFiles> read_kind_files(const kel_parsers::OpenFolder& folder,
                                          const std::vector<ProfileFileMatch>& files,
                                          const std::optional<std::string>& name_attribute,
                                          const std::optional<std::string>& exaggeration_attribute,
                                          ProfileHeaderReader read_headers) {
  KindFiles read;
  read.files.reserve(files.size());
  std::vector<std::optional<ProfileHeaders>> headers =
      read_side_by_side(folder, files, read_headers);
  for (std::size_t index = 0; index < files.size(); ++index) {
    auto file_name = file_name_of(files[index]);
    if (!file_name) return std::unexpected(std::move(file_name.error()));
    auto matched = attributes_of(files[index], std::move(*headers[index]), name_attribute,
                                 exaggeration_attribute, read.attributes);
    if (!matched) return std::unexpected(std::move(matched.error()));
    read.files.push_back(std::move(*matched));
  }
  return read;
}

WorkflowResult<void> store_kind_files(ProfileFileKind kind, std::vector<MatchedFile> files,
                                      FileDataState& file_state) {
  auto data = lock_state(file_state, kFileDataLockText);
  if (!data) return std::unexpected(std::move(data.error()));
  files_of_kind(**data, kind) = std::move(files);
  return {};
}

WorkflowResult<ProfileAttributes> collect_profile_attributes(
    const kel_parsers::OpenFolder& folder, ProfileFileKind kind,
    const std::vector<ProfileFileMatch>& files, FileDataState& file_state,
    const std::optional<std::string>& name_attribute,
    const std::optional<std::string>& exaggeration_attribute, ProfileHeaderReader read_headers) {
  auto read = read_kind_files(folder, files, name_attribute, exaggeration_attribute, read_headers);
  if (!read) return std::unexpected(std::move(read.error()));
  auto stored = store_kind_files(kind, std::move(read->files), file_state);
  if (!stored) return std::unexpected(std::move(stored.error()));
  return std::move(read->attributes);
}

std::vector<MatchedFile>& files_of_kind(FileData& data, ProfileFileKind kind) {
  return kind_list(data, kind);
}

const std::vector<MatchedFile>& files_of_kind(const FileData& data, ProfileFileKind kind) {
  return kind_list(data, kind);
}

}  // namespace quenby
