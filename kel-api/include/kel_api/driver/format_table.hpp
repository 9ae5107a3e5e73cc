// The one table of input formats: for each, the reader entry of its import, of its header
// inspection and of its in-memory navigation-line import, or none where the format has none.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <kel_geometry/error.hpp>
#include <kel_network/sending_geometry/collection.hpp>
#include <kel_parsers/lib/file_header.hpp>
#include <kel_parsers/lib/geometry_kind.hpp>
#include <kel_parsers/lib/z_axis_type.hpp>
#include <string>
#include <vector>

#include "kel_api/driver/import_options.hpp"
#include "kel_api/driver/navigation_readers.hpp"
#include "kel_api/input_format.hpp"

namespace kel3_api {

// What an import entry receives: the file, the request's options (the entry builds the reader's
// own options from them) and the upload target the reader opens its collection on.
struct ReaderCall {
  std::filesystem::path folder;
  std::string file_name;
  const ImportOptions& options;
  kel_parsers::ZAxisType z_axis;
  kel_network::sending_geometry::UploadTarget target;
};

using ImportEntry = std::expected<kel_network::sending_geometry::UploadCollection,
                                  kel_geometry::ErrorReport> (*)(ReaderCall call);

using HeaderEntry =
    std::expected<std::vector<kel_parsers::FileHeader>, kel_geometry::ErrorReport> (*)(
        std::filesystem::path folder, const std::string& file_name,
        kel_parsers::GeometryKind expected_kind);

// Who picked a format's main file. A user's choice is followed wherever it links (the driver
// resolves it before the reader is called); a file the program found, as the profile upload's
// location file that the folder scan found, is given to the reader as it lies in its folder,
// where a link is followed only to a file inside that folder (kel_parsers::locate_found_file).
enum class MainFile : std::uint8_t { Chosen, Found };

struct FormatEntry {
  InputFormat format;
  ImportEntry import;           // nullptr: not importable
  HeaderEntry header;           // nullptr: not inspectable
  NavigationReader navigation;  // nullptr: cannot serve as a navigation line
  MainFile main_file = MainFile::Chosen;
};

[[nodiscard]] const FormatEntry& format_entry(InputFormat format);

}  // namespace kel3_api
