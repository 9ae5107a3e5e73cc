// The import's answers to a GIS reader's asks for files: the reader opens nothing itself, so every
// file GDAL reads for it (a dataset's main file and the files its driver reads beside it, SQLite's
// journals) is opened here, under the rules the import reads files by, and handed over open.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/gdal_based/dataset_files.hpp"
#include "kel_parsers/lib/descriptor.hpp"
#include "kel_parsers/lib/open_folder.hpp"
#include "wire/wire_values.hpp"

namespace kel_parsers::gis_reader {

class FileBroker {
 public:
  // Answers for the files of datasets in `folders` alone: those a work names. The first is the
  // work's own folder; where the caller found the work's file in `found_in`, that open folder
  // answers for it.
  FileBroker(std::vector<std::filesystem::path> folders, const OpenFolder* found_in);

  struct Answer {
    wire::FilesGiven given;
    std::vector<Descriptor> descriptors;
  };
  // The files of the dataset whose main file the reader asked for, or the import's refusal of
  // them, which the reader carries back as the refusal's number; or PROJ's installed data, as
  // this process serves it to PROJ (look_up_proj_data).
  [[nodiscard]] Answer answer(const wire::FileAsk& ask);

  // The refusal sent as `number` (the first is 1); none for a number never sent.
  [[nodiscard]] std::optional<kel_geometry::ErrorReport> refusal(std::uint64_t number) const;

 private:
  Answer answer_proj(const wire::FileAsk& ask);
  std::expected<gdal_based::DatasetFiles, kel_geometry::ErrorReport> open(
      const std::filesystem::path& path) const;

  std::vector<std::filesystem::path> folders_;
  const OpenFolder* found_in_;
  std::vector<kel_geometry::ErrorReport> refusals_;
};

}  // namespace kel_parsers::gis_reader
