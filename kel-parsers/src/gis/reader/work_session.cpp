// The GDAL-based readers run as they run in any process; only where they get their files (the
// import's answers, take_dataset_files_from) and where their results go (messages) differ.
#include "work_session.hpp"

#include <unistd.h>

#include <cstdint>
#include <utility>

#include "import_channel.hpp"
#include "kel_parsers/confinement/proj_confinement.hpp"
#include "kel_parsers/gdal_based/dataset_files.hpp"
#include "kel_parsers/gdal_based/geopackage.hpp"
#include "kel_parsers/gdal_based/layer_reading.hpp"
#include "kel_parsers/gdal_based/merge_shapefile_parser.hpp"
#include "kel_parsers/gdal_based/position_line.hpp"
#include "kel_parsers/gdal_based/profiles.hpp"
#include "kel_parsers/gdal_based/shapefile.hpp"
#include "kel_parsers/gdal_based/shapefile_collection.hpp"
#include "reader_process/child/exit_statuses.hpp"
#include "reader_process/child/socket_io.hpp"
#include "relayed_collection.hpp"
#include "wire/header_batch.hpp"
#include "wire/wire_values.hpp"
#ifdef KQ_GIS_READER_PROBES
#include "probes.hpp"
#endif

namespace kel_parsers::gis_reader {
namespace {

using kel_geometry::ErrorReport;
namespace gdal = gdal_based;
namespace exit_status = reader_process::child::exit_status;

using Headers = std::expected<std::vector<FileHeader>, ErrorReport>;
using HeaderListing = Headers (*)(const std::filesystem::path&, const std::string&,
                                  const gdal::GdalHeaderOptions&);
using Done = std::expected<void, ErrorReport>;

// The number the next refusal the import sends is relayed back as.
std::uint64_t refusals = 0;

// The import's answer to the reader's ask for the files of the dataset at `path`.
std::expected<gdal::DatasetFiles, ErrorReport> ask_import_for_files(
    const std::filesystem::path& path) {
  // One ask is followed by one answer, and the reader blocks until it comes. Nothing else may be
  // read from the import in between, or the answer would be taken for something else.
  wire::FileAsk ask;
  ask.set_path(path.string());
  send_to_import(FromReader::ask_files, ask);
  std::vector<Descriptor> descriptors;
  wire::FilesGiven given;
  if (!given.ParseFromString(receive_from_import(ToReader::files, descriptors)))
    end_malformed_request();
  if (given.has_refusal()) {
    // A refusal comes with no files. One that carries descriptors breaks the protocol, and the
    // reader ends instead of guessing which half is meant.
    if (!descriptors.empty()) end_malformed_request();
    // Incremented before use, so the first refusal is number 1. Refusals of PROJ data are not
    // counted here.
    return std::unexpected(import_refusal_report(++refusals, given.refusal()));
  }
  // Names and descriptors are paired by position, so their counts must agree before the loop
  // indexes one by the other.
  if (static_cast<std::size_t>(given.names_size()) != descriptors.size()) end_malformed_request();
  gdal::DatasetFiles files{given.main(), {given.folder(), {}}};
  for (int index = 0; index < given.names_size(); ++index) {
    // The descriptor is moved, so the returned DatasetFiles owns the open file.
    files.files.files.push_back({given.names(index), std::move(descriptors[index])});
  }
  return files;
}

// The import's answer to what PROJ asks of its installed data.
confinement::ProjData ask_import_for_proj_data(confinement::ProjDataAsk ask,
                                               std::string_view name) {
  // Uses the same pair of messages as the dataset ask, with the name in the path field and the
  // kind saying which of PROJ's three questions it is.
  wire::FileAsk question;
  question.set_path(std::string(name));
  question.set_kind(static_cast<std::uint32_t>(
      ask == confinement::ProjDataAsk::find     ? FileAskKind::proj_find
      : ask == confinement::ProjDataAsk::exists ? FileAskKind::proj_exists
                                                : FileAskKind::proj_open));
  send_to_import(FromReader::ask_files, question);
  std::vector<Descriptor> descriptors;
  wire::FilesGiven given;
  // At most one file can answer a question about one name, so a second descriptor is a malformed
  // answer.
  if (!given.ParseFromString(receive_from_import(ToReader::files, descriptors)) ||
      descriptors.size() > 1) {
    end_malformed_request();
  }
  confinement::ProjData data;
  // There are three outcomes: refused, served when a path is given, and otherwise the answer
  // ProjData starts with.
  if (given.refused()) {
    data.answer = confinement::ProjData::Answer::refused;
  } else if (!given.main().empty()) {
    data.answer = confinement::ProjData::Answer::served;
    data.path = given.main();
    // A path may come without a descriptor, in which case data.file stays as it was constructed.
    if (!descriptors.empty()) data.file = std::move(descriptors.front());
  }
  return data;
}

// Sends the work's error as its final message; serve_work sends either this or done, not both.
void send_failure(const ErrorReport& error) {
  wire::RelayedError relayed;
  to_wire(error, relayed);
  send_to_import(FromReader::failed, relayed);
}

// The headers not sent yet.
HeaderBatch& header_batch() {
  // Shared by send_header, which is handed to the listing as a bare function, and by
  // flush_headers. It is never destroyed, and lasts until the process ends.
  static auto* const batch = new HeaderBatch;
  return *batch;
}

void flush_headers() {
  // A listing that finds nothing sends no headers message at all, only the done that follows.
  if (header_batch().empty()) return;
  send_to_import(FromReader::headers, header_batch().bytes());
  header_batch().clear();
}

// Each header goes to the import as the listing makes it, in batches.
void send_header(FileHeader&& header) {
  header_batch().add(header);
  if (header_batch().size() >= kBatchBytes) flush_headers();
}

// Gives nullptr for profiles, which have no header listing, and for a number off the wire that is
// no Format. The caller must test for it before calling.
HeaderListing header_listing(Format format) {
  switch (format) {
    case Format::shapefile:
      return &gdal::shapefile::parse_header;
    case Format::geopackage:
      return &gdal::geopackage::parse_geopackage_header;
    case Format::shapefile_collection:
      return &gdal::shapefile_collection::parse_header;
    case Format::merged_shapefile:
      return &gdal::merge_shapefile_parser::parse_merged_shapefile_header;
    case Format::profiles:
      break;
  }
  return nullptr;
}

// Unlike the header listings, this covers profiles too; nullptr is left for a number that matches
// no format.
ImportBody<ReaderImportOptions> import_body(Format format) {
  switch (format) {
    case Format::shapefile:
      return &gdal::shapefile::import_shapefile;
    case Format::geopackage:
      return &gdal::geopackage::import_geopackage;
    case Format::shapefile_collection:
      return &gdal::shapefile_collection::import_shapefile_collection;
    case Format::merged_shapefile:
      return &gdal::merge_shapefile_parser::import_merged_shapefile;
    case Format::profiles:
      return &gdal::profiles::import_profiles;
  }
  return nullptr;
}

Done list_headers(const wire::Work& work, Format format) {
  const HeaderListing listing = header_listing(format);
  auto options = from_wire(work.header_options());
  // Both the format and the options are checked before the listing runs, so a malformed request
  // ends the reader before any file is asked for.
  if (listing == nullptr || !options) end_malformed_request();
  // Must be set before the listing starts, so that headers go out while it is still reading.
  gdal::stream_headers_to(&send_header);
  Headers headers = listing(work.folder(), work.file_name(), *options);
  // On an error, batches already sent stay with the import, while headers still waiting in the
  // batch are not sent; the failure goes out next.
  if (!headers) return std::unexpected(std::move(headers.error()));
  // What a listing made without streaming it (one header for a whole layer, say) follows.
  for (FileHeader& header : *headers) send_header(std::move(header));
  flush_headers();
  return {};
}

Done import(const wire::Work& work, Format format) {
  const ImportBody<ReaderImportOptions> body = import_body(format);
  std::optional<ReaderImportOptions> options;
  // Absent options stay nullopt and reach the reader that way, which keeps "none given" distinct
  // from options with default values.
  if (work.has_import_options()) {
    auto decoded = from_wire(work.import_options());
    if (!decoded) end_malformed_request();
    options = std::move(*decoded);
  }
  if (body == nullptr) end_malformed_request();
  std::optional<RelayedCollection> collection;
  // Called by the format's reader once it knows what it will build. The pointer it returns leads
  // into the local `collection`, so it is valid only until import() returns.
  const CollectionOpener open = [&](const kel_geometry::GeometryDescription& description,
                                    std::vector<kel_geometry::GeometryProperty> properties)
      -> std::expected<kel_geometry::GeometryCollection*, ErrorReport> {
    // The protocol has one stream of operations, with nothing in them to say which collection they
    // belong to, so a second one is refused.
    if (collection) {
      return std::unexpected(ErrorReport::message("A reader opens only one collection"));
    }
    wire::CollectionOpening opening;
    to_wire(description, properties, opening);
    // Sent before the collection exists, so no operation can reach the import ahead of the opening
    // it belongs to.
    send_to_import(FromReader::open_collection, opening);
    return &collection.emplace(properties.size());
  };
  Done done = body(work.folder(), work.file_name(), options, open);
  // Sends the last, partly filled batch. It runs whether or not the body succeeded, so the
  // operations always precede the done or failed message.
  if (collection) collection->flush();
  return done;
}

// Loads one feature, picked by the work's feature_idx, and sends it as a single message without
// opening a collection.
Done send_position_line(const wire::Work& work) {
  const std::filesystem::path path = std::filesystem::path(work.folder()) / work.file_name();
  auto line = gdal::load_position_line(path.string(), work.feature_idx());
  if (!line) return std::unexpected(std::move(line.error()));
  wire::PositionLine encoded;
  to_wire(*line, encoded);
  send_to_import(FromReader::position_line, encoded);
  return {};
}

// Task and format are plain numbers on the wire and are cast unchecked; an unknown task leaves the
// switch and ends the reader as a malformed request.
Done run(const wire::Work& work) {
  const auto format = static_cast<Format>(work.format());
  switch (static_cast<Task>(work.task())) {
    case Task::headers:
      return list_headers(work, format);
    case Task::import:
      return import(work, format);
    case Task::position_line:
      return send_position_line(work);
    case Task::probe:
#ifdef KQ_GIS_READER_PROBES
      // The probe's number travels in feature_idx. Without the test build's switch this case only
      // breaks, and so is treated like an unknown task.
      run_probe(work.feature_idx());
#endif
      break;
  }
  end_malformed_request();
}

}  // namespace

void serve_work() {
  // Both sources are installed before the work is received, since from its first file on the
  // GDAL-based code and PROJ must ask the import instead of opening anything.
  gdal::take_dataset_files_from(&ask_import_for_files);
  confinement::take_proj_data_from(&ask_import_for_proj_data);
  // Confined: the import learns that this is its reader, and that it started.
  if (!reader_process::child::write_all(&kGreeting, sizeof kGreeting)) {
    // With the socket gone no message can explain the end, so the exit status has to.
    _exit(exit_status::kLostSocket);
  }
  std::vector<Descriptor> descriptors;
  wire::Work work;
  // Work comes without descriptors; the files are handed over later, as answers to the reader's
  // asks.
  if (!work.ParseFromString(receive_from_import(ToReader::work, descriptors)) ||
      !descriptors.empty()) {
    end_malformed_request();
  }
  if (const Done done = run(work); done) {
    send_to_import(FromReader::done);
  } else {
    send_failure(done.error());
  }
  // Status 0 covers failed work as well, because the message before it says how the work went.
  // _exit skips the exit handlers and static destructors that were inherited from the fork server.
  _exit(0);
}

}  // namespace kel_parsers::gis_reader
