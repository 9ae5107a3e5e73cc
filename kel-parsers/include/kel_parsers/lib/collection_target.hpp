// How a reader gets the one collection it fills, whatever its caller's target is.
//
// A reader decides when to open its collection and with which name and properties (the profile
// reader, for instance, only after its position line has loaded). It does so through a
// CollectionOpener; the reader's parse_file binds the opener to its target: the upload target
// streams the collection to the server, InMemoryTarget keeps it as a SubdividedGeometry.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_geometry/geometry_collection.hpp"
#include "kel_geometry/geometry_kinds.hpp"
#include "kel_geometry/subdivided_geometry.hpp"

namespace kel_parsers {

// Opens the collection with the given header description and declared properties and lends it to
// the reader until the reader returns. Called at most once per import.
using CollectionOpener =
    std::function<std::expected<kel_geometry::GeometryCollection*, kel_geometry::ErrorReport>(
        const kel_geometry::GeometryDescription& description,
        std::vector<kel_geometry::GeometryProperty> properties)>;

// Keeps the collection in memory.
struct InMemoryTarget {};

[[nodiscard]] inline std::expected<kel_geometry::SubdividedGeometry, kel_geometry::ErrorReport>
open_collection(InMemoryTarget&, const kel_geometry::GeometryDescription& description,
                std::vector<kel_geometry::GeometryProperty> properties) {
  return kel_geometry::SubdividedGeometry(description, std::move(properties));
}

// The collection type a target opens: the value type of its open_collection result. A target
// type takes part by offering open_collection(Target&, description, properties) next to it, as
// the upload target does.
template <typename Target>
using opened_collection_t = typename decltype(open_collection(
    std::declval<Target&>(), std::declval<const kel_geometry::GeometryDescription&>(),
    std::declval<std::vector<kel_geometry::GeometryProperty>>()))::value_type;

template <typename Collection>
kel_geometry::GeometryCollection& as_geometry_collection(Collection& collection) {
  if constexpr (std::is_base_of_v<kel_geometry::GeometryCollection, Collection>) {
    return collection;
  } else {
    return *collection;  // an owning pointer to a collection
  }
}

// Runs `read` with an opener bound to `target` and gives back the collection that `read` opened
// and filled. A reader that fails leaves the collection to be released unfinished.
template <typename Target, typename Read>
std::expected<opened_collection_t<Target>, kel_geometry::ErrorReport> read_into_target(
    Target target, Read read) {
  using Collection = opened_collection_t<Target>;
  // The target stays with the reader until it returns; the collection is kept here.
  std::optional<Collection> opened;
  bool open_called = false;
  CollectionOpener opener = [&](const kel_geometry::GeometryDescription& description,
                                std::vector<kel_geometry::GeometryProperty> properties)
      -> std::expected<kel_geometry::GeometryCollection*, kel_geometry::ErrorReport> {
    if (open_called) {
      return std::unexpected(
          kel_geometry::ErrorReport::message("A reader opens only one collection"));
    }
    open_called = true;
    auto collection = open_collection(target, description, std::move(properties));
    if (!collection) return std::unexpected(std::move(collection.error()));
    opened.emplace(std::move(*collection));
    return &as_geometry_collection(*opened);
  };
  std::expected<void, kel_geometry::ErrorReport> done = read(opener);
  if (!done) return std::unexpected(std::move(done.error()));
  if (!opened) {
    return std::unexpected(kel_geometry::ErrorReport::message("The reader opened no collection"));
  }
  if constexpr (std::is_same_v<Collection, kel_geometry::SubdividedGeometry>) {
    // The reader is done with its last part: what could only be checked then is checked now.
    if (auto complete = opened->complete_last_part(); !complete) {
      return std::unexpected(std::move(complete.error()));
    }
  }
  return std::move(*opened);
}

// The asynchronous form the import driver holds: nothing runs until the driver waits on it, and
// then on the driver's import thread.
template <typename Collection>
using ReaderOperation = std::future<std::expected<Collection, kel_geometry::ErrorReport>>;

// A reader's import body: folder, file name, options and the opener of its collection.
template <typename Options>
using ImportBody = std::expected<void, kel_geometry::ErrorReport> (*)(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<Options>& options, const CollectionOpener& open);

// The parse_file of every reader: `body` bound to `target`, deferred until waited on.
template <typename Options, typename Target>
ReaderOperation<opened_collection_t<Target>> start_reader(ImportBody<Options> body,
                                                          std::filesystem::path folder,
                                                          std::string file_name,
                                                          std::optional<Options> options,
                                                          Target target) {
  return std::async(std::launch::deferred,
                    [body, folder = std::move(folder), file_name = std::move(file_name),
                     options = std::move(options), target = std::move(target)]() mutable {
                      return read_into_target(std::move(target), [&](const CollectionOpener& open) {
                        return body(folder, file_name, options, open);
                      });
                    });
}

// The options record an import body takes.
template <typename Body>
struct import_options_of;
template <typename Options>
struct import_options_of<ImportBody<Options>> {
  using type = Options;
};

// A reader's parse_file: its import body bound to the caller's target, deferred until waited
// on. It is an object, so the import driver can name it as a template argument.
template <auto body>
struct ReaderEntry {
  using Options = typename import_options_of<decltype(body)>::type;

  template <typename Target>
  ReaderOperation<opened_collection_t<Target>> operator()(std::filesystem::path folder,
                                                          std::string file_name,
                                                          std::optional<Options> options,
                                                          Target target) const {
    return start_reader<Options>(body, std::move(folder), std::move(file_name), std::move(options),
                                 std::move(target));
  }
};

}  // namespace kel_parsers
