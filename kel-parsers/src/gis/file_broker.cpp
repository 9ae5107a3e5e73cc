// A path the reader asks for is compared with the work's folders as written, without resolving
// anything: the reader may name a file of those folders only, and the folder is then opened, and
// the file found in it, by the same functions that opened it before readers had a process.
#include "file_broker.hpp"

#include <algorithm>
#include <utility>

#include "kel_parsers/confinement/proj_confinement.hpp"
#include "kel_parsers/gdal_based/dataset_files.hpp"
#include "kel_parsers/gdal_based/gdal_error.hpp"
#include "wire/gis_protocol.hpp"

namespace kel_parsers::gis_reader {
namespace {

using kel_geometry::ErrorReport;

// A trailing slash survives lexical normalising as an empty file name, so it is cut off:
// "/data/x/../set/" becomes "/data/set/" and then "/data/set". An empty path stays empty.
std::filesystem::path normal(const std::filesystem::path& path) {
  std::filesystem::path normal = path.lexically_normal();
  if (!normal.empty() && !normal.has_filename()) normal = normal.parent_path();
  return normal;
}

}  // namespace

FileBroker::FileBroker(std::vector<std::filesystem::path> folders, const OpenFolder* found_in)
    : found_in_(found_in) {
  // Folders are normalised as `open` normalises an asked path's folder, so that plain equality can
  // compare them.
  for (const std::filesystem::path& folder : folders) folders_.push_back(normal(folder));
}

std::expected<gdal_based::DatasetFiles, ErrorReport> FileBroker::open(
    const std::filesystem::path& path) const {
  const std::filesystem::path folder = normal(path.parent_path());
  const auto named = std::ranges::find(folders_, folder);
  // A path ending in a slash names no file and is refused even where its folder is listed.
  if (named == folders_.end() || !path.has_filename()) {
    return std::unexpected(gdal_based::open_refusal(path, "the file is not one this import reads"));
  }
  // The open folder stands for the first entry alone, and gets just the file's name. The search
  // returns the first match, so a later duplicate of that folder is answered here too.
  if (found_in_ != nullptr && named == folders_.begin()) {
    return gdal_based::open_dataset_files_in(*found_in_, path.filename().string());
  }
  return gdal_based::open_dataset_files_at(path);
}

FileBroker::Answer FileBroker::answer_proj(const wire::FileAsk& ask) {
  Answer answer;
  const auto kind = static_cast<FileAskKind>(ask.kind());
  // Any kind but find and exists counts as open; `answer` has already taken the dataset kind out.
  const confinement::ProjDataAsk proj_ask =
      kind == FileAskKind::proj_find     ? confinement::ProjDataAsk::find
      : kind == FileAskKind::proj_exists ? confinement::ProjDataAsk::exists
                                         : confinement::ProjDataAsk::open;
  confinement::ProjData data = confinement::look_up_proj_data(proj_ask, ask.path());
  // Set before the early return, because the flag is what tells a refusal from data that was not
  // found.
  answer.given.set_refused(data.answer == confinement::ProjData::Answer::refused);
  if (data.answer != confinement::ProjData::Answer::served) return answer;
  answer.given.set_main(data.path);
  // An answer may carry a path without an open file; then neither a name nor a descriptor is
  // added, and the two lists stay equally long.
  if (data.file.get() >= 0) {
    answer.given.add_names(data.path);
    answer.descriptors.push_back(std::move(data.file));
  }
  return answer;
}

FileBroker::Answer FileBroker::answer(const wire::FileAsk& ask) {
  if (ask.kind() != static_cast<std::uint32_t>(FileAskKind::dataset)) return answer_proj(ask);
  Answer answer;
  auto files = open(std::filesystem::path(ask.path()));
  if (!files) {
    // The error is written to the message before the next line moves it away.
    to_wire(files.error(), *answer.given.mutable_refusal());
    refusals_.push_back(std::move(files.error()));
    return answer;
  }
  answer.given.set_main(files->main);
  answer.given.set_folder(files->files.folder.string());
  // Names and descriptors are added in step, so the same index in both means the same file.
  for (confinement::ServedFile& file : files->files.files) {
    answer.given.add_names(file.name);
    answer.descriptors.push_back(std::move(file.descriptor));
  }
  return answer;
}

std::optional<ErrorReport> FileBroker::refusal(std::uint64_t number) const {
  // Numbers start at 1, so 0 must be caught before the subtraction wraps. With two refusals kept,
  // 1 and 2 return a copy and 3 returns none.
  if (number == 0 || number > refusals_.size()) return std::nullopt;
  return refusals_[number - 1];
}

}  // namespace kel_parsers::gis_reader
