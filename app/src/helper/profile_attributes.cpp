// Reading the attributes of matched profile files.
#include "quenby/profile_attributes.hpp"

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

WorkflowResult<MatchedFile> read_profile_attributes(
    const kel_parsers::OpenFolder& folder, const ProfileFileMatch& file,
    const std::optional<std::string>& name_attribute,
    const std::optional<std::string>& exaggeration_attribute, ProfileAttributes& running,
    ProfileHeaderReader read_headers) {
  if (!file.path.has_parent_path() || !file.path.has_filename()) {
    return std::unexpected(WorkflowError{"we have good paths"});
  }
  std::string file_name = file.path.filename().string();
  if (!kel_parsers::is_valid_utf8(file_name))
    return std::unexpected(WorkflowError{"we can do this"});
  auto headers = read_headers(folder, file_name);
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

WorkflowResult<KindFiles> read_kind_files(const kel_parsers::OpenFolder& folder,
                                          const std::vector<ProfileFileMatch>& files,
                                          const std::optional<std::string>& name_attribute,
                                          const std::optional<std::string>& exaggeration_attribute,
                                          ProfileHeaderReader read_headers) {
  KindFiles read;
  read.files.reserve(files.size());
  for (const auto& file : files) {
    auto matched = read_profile_attributes(folder, file, name_attribute, exaggeration_attribute,
                                           read.attributes, read_headers);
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
