// From a file path to a running reader with its upload target.
#include <fmt/format.h>

#include <kel_helper/tracing.hpp>
#include <kel_parsers/lib/chosen_file.hpp>
#include <kel_parsers/lib/utf8.hpp>

#include "allocation_guard.hpp"
#include "kel_api/driver/file_import.hpp"
#include "kel_api/driver/format_table.hpp"
#include "trace_targets.hpp"

namespace kel3_api {
namespace {

namespace sending = kel_network::sending_geometry;

// The parent as Rust's Path::parent gives it: none for an empty path or a bare root, the empty
// path for a single relative component.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
  if (path.empty() || path.relative_path().empty()) return std::nullopt;
  return path.parent_path();
}

Result<std::string> file_name_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") {
    return std::unexpected(ErrorReport::message("Path without filename passed"));
  }
  if (!kel_parsers::is_valid_utf8(name)) {
    return std::unexpected(ErrorReport::message("None UTF8 path passed"));
  }
  return name;
}

sending::CreateCallConnection create_call_connection(InterceptedChannel feature) {
  sending::CreateCallConnection connection(
      feature.channels(),
      [feature](grpc::ClientContext& context) { feature.prepare_context(context); });
  connection.ready_timeout = feature.settings().connect_timeout;
  connection.stall_timeout = feature.settings().upload_stall_timeout;
  connection.keepalive_timeout = feature.settings().keepalive_timeout;
  connection.run_call = [feature = std::move(feature)](const kel_network::CallAttempt& attempt,
                                                       const kel_network::ResendGate& gate) {
    return feature.run_with_session_retry({}, attempt, gate);
  };
  return connection;
}

}  // namespace

Result<StartedReader> run_file_reader(const std::filesystem::path& path, ApiClient& client,
                                      FeatureMetadata metadata,
                                      std::vector<std::optional<std::int64_t>> entries,
                                      const ImportOptions& import_options, InputFormat format,
                                      kel_parsers::ZAxisType z_axis) {
  const FormatEntry& entry = format_entry(format);
  // A file the user chose is given to the reader where it really lives, whose folder its side
  // files are confined to; a file the program found, as it lies in its folder.
  auto chosen = entry.main_file == MainFile::Chosen ? kel_parsers::follow_chosen_file(path)
                                                    : Result<std::filesystem::path>(path);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  auto folder = parent_of(*chosen);
  if (!folder) return std::unexpected(ErrorReport::message("Path without parent passed"));
  auto file_name = file_name_of(*chosen);
  if (!file_name) return std::unexpected(std::move(file_name.error()));
  kel_helper::tracing::event(kel_helper::tracing::Level::trace, kFeatureApiTraceTarget, "file: {}",
                             *file_name);

  auto [result_sender, results] = kel_helper::make_bounded_channel<CreateCallHandle>(1);
  if (auto inner = get_client(client); !inner) return std::unexpected(std::move(inner.error()));
  auto feature = clone_api_client(client);
  if (!feature) return std::unexpected(std::move(feature.error()));
  sending::UploadTarget target{
      std::move(metadata),
      sending::UploadContext{std::move(entries), std::make_shared<std::atomic<std::uint64_t>>(0),
                             std::move(result_sender),
                             create_call_connection(std::move(*feature))}};

  const ImportEntry import = entry.import;
  if (!import) {
    return std::unexpected(
        ErrorReport::message(fmt::format("{} is an unsupported input format", name_of(format))));
  }
  auto collection = guard_allocation([&] {
    return import(ReaderCall{std::move(*folder), std::move(*file_name), import_options, z_axis,
                             std::move(target)});
  });
  if (!collection) {
    // Closing first discards a handle the reader's collection already deposited.
    results.close();
    return std::unexpected(std::move(collection.error()));
  }
  return StartedReader{std::move(*collection), std::move(results)};
}

}  // namespace kel3_api
