// The table of input formats and the entries that adapt each reader to the driver's calls.
#include "kel_api/driver/format_table.hpp"

#include <array>
#include <kel_parsers/gdal_based/header_options.hpp>
#include <kel_parsers/gis/gis_readers.hpp>
#include <kel_parsers/gocad/header.hpp>
#include <kel_parsers/gocad/import.hpp>
#include <kel_parsers/isatis/import.hpp>
#include <kel_parsers/isatis/inspection.hpp>
#include <kel_parsers/obj/header.hpp>
#include <kel_parsers/obj/import.hpp>
#include <kel_parsers/resqml/resqml.hpp>
#include <kel_parsers/segy/segy.hpp>
#include <kel_parsers/sfs/sfs.hpp>
#include <kel_parsers/stl/stl.hpp>
#include <kel_parsers/x3dombinary/x3dombinary.hpp>
#include <utility>

#include "upload_target_binding.hpp"

namespace kel3_api {
namespace {

using kel_geometry::ErrorReport;
using kel_network::sending_geometry::UploadCollection;
using ImportResult = std::expected<UploadCollection, ErrorReport>;
using HeaderResult = std::expected<std::vector<kel_parsers::FileHeader>, ErrorReport>;

// SEG-Y readers take their own settings; the navigation line they name is loaded first, so a
// line that cannot be read stops the import before the SEG-Y file is opened.
template <InputFormat format>
ImportResult segy_import(ReaderCall call) {
  auto settings = to_extended_segy_settings(call.options.segy, call.z_axis);
  if (!settings) return std::unexpected(std::move(settings.error()));
  // Rewrites `settings` in place, replacing the path of the line with its points. It has to run
  // before the settings are converted and moved into the reader below.
  if (auto loaded = load_navigation_line(*settings); !loaded) {
    return std::unexpected(std::move(loaded.error()));
  }
  // Has to be a constant because it is a template argument of the reader. Formats other than SEGY
  // and SEGYPOINT fall through to `Line`; the table instantiates this for SEGYLINE as the third.
  constexpr auto layout = format == InputFormat::SEGY        ? kel_parsers::segy::SegyLayout::Voxet
                          : format == InputFormat::SEGYPOINT ? kel_parsers::segy::SegyLayout::Points
                                                             : kel_parsers::segy::SegyLayout::Line;
  // `get()` blocks until the reader has its result, so the import is synchronous for the caller
  // and a reader's error comes back as the return value.
  return kel_parsers::segy::parse_file<layout>(std::move(call.folder), std::move(call.file_name),
                                               to_segy_import_settings(std::move(*settings)),
                                               std::move(call.target))
      .get();
}

// Readers that take the readers' options record, built from the request's options.
template <const auto& reader>
ImportResult read_with_options(ReaderCall call) {
  // The reader is a template argument, so every instantiation is a plain function whose address
  // fits the table, with nothing captured. The moves take separate members of `call`, so reading
  // its options in between is unaffected by them.
  return reader(std::move(call.folder), std::move(call.file_name),
                std::optional(build_import_options(call.options, call.z_axis)),
                std::move(call.target))
      .get();
}

// A header listing that takes its file name as its own copy.
template <auto list_headers>
HeaderResult header_of(std::filesystem::path folder, const std::string& file_name,
                       kel_parsers::GeometryKind expected_kind) {
  return list_headers(std::move(folder), file_name, expected_kind);
}

// The GDAL-based header listings, asked with both optional texts absent.
template <auto list_headers>
HeaderResult gdal_header(std::filesystem::path folder, const std::string& file_name,
                         kel_parsers::GeometryKind expected_kind) {
  return list_headers(folder, file_name,
                      kel_parsers::gdal_based::new_gdal_header_options(expected_kind));
}

// Fills the import and header columns from one reader pair. The navigation column stays null, so a
// format built here cannot serve as a navigation line.
template <const auto& reader, auto list_headers>
constexpr FormatEntry gdal_reader(InputFormat format) {
  return FormatEntry{format, &read_with_options<reader>, &gdal_header<list_headers>, nullptr};
}

// GDAL reads each file in a reader process of its own.
namespace gdal = kel_parsers::gis;

// A row with no functions keeps the table complete. Its null import makes `run_file_reader` answer
// with an unsupported format message, and its null header makes `parse_file_header` refuse.
template <InputFormat format>
constexpr FormatEntry unsupported() {
  return FormatEntry{format, nullptr, nullptr, nullptr};
}

// SEG-Y goes through `segy_import` instead of `read_with_options`, as its settings differ. With no
// header function, header inspection of these formats is refused although they can be imported.
template <InputFormat format>
constexpr FormatEntry segy() {
  return FormatEntry{format, &segy_import<format>, nullptr, nullptr};
}

using F = InputFormat;
namespace sfs = kel_parsers::sfs;

// Indexed directly by the format's numeric value, so a row's position matters as much as its
// content. A new format needs its row at the place its value gives. The columns are the import,
// header and navigation functions; a null one means the format lacks that operation, and callers
// test for it before calling.
constexpr std::array<FormatEntry, kInputFormatCount> kFormats = {{
    FormatEntry{F::SFS, &read_with_options<sfs::parse_file>, &sfs::parse_header,
                &sfs::parse_navigation_line},
    FormatEntry{F::SFSPLUS, &read_with_options<sfs::parse_sfsplus_file>, &sfs::parse_sfsplus_header,
                &sfs::parse_sfsplus_navigation_line},
    unsupported<F::VTKBIN>(),
    unsupported<F::VTKASCII>(),
    FormatEntry{F::GOCAD, &read_with_options<kel_parsers::gocad::parse_file>,
                &header_of<kel_parsers::gocad::parse_header>,
                &kel_parsers::gocad::parse_navigation_line},
    FormatEntry{F::X3DOMBIN, &read_with_options<kel_parsers::x3dombinary::parse_file>,
                &kel_parsers::x3dombinary::parse_header,
                &kel_parsers::x3dombinary::parse_navigation_line},
    FormatEntry{F::ISATIS, &read_with_options<kel_parsers::isatis::parse_file>,
                &kel_parsers::isatis::parse_header, nullptr},
    unsupported<F::CSV>(),
    unsupported<F::X3DOM>(),
    unsupported<F::X3DOMPOP>(),
    unsupported<F::I3S>(),
    unsupported<F::USD>(),
    unsupported<F::IFC>(),
    segy<F::SEGY>(),
    segy<F::SEGYPOINT>(),
    segy<F::SEGYLINE>(),
    FormatEntry{F::OBJ, &read_with_options<kel_parsers::obj::parse_file>,
                &kel_parsers::obj::parse_header, nullptr},
    FormatEntry{F::STL, &read_with_options<kel_parsers::stl::parse_file>,
                &kel_parsers::stl::parse_header, nullptr},
    gdal_reader<gdal::geopackage::parse_file, &gdal::geopackage::parse_geopackage_header>(F::GPKG),
    gdal_reader<gdal::shapefile::parse_file, &gdal::shapefile::parse_header>(F::SHP),
    unsupported<F::KELWEBPOP>(),
    unsupported<F::KELWEBBIN>(),
    gdal_reader<gdal::shapefile_collection::parse_file, &gdal::shapefile_collection::parse_header>(
        F::SHPCOLLECTION),
    unsupported<F::GLTF>(),
    FormatEntry{F::SHPPROFILE, &read_with_options<gdal::profiles::parse_file>, nullptr, nullptr,
                MainFile::Found},
    unsupported<F::KML>(),
    gdal_reader<gdal::merge_shapefile_parser::parse_file,
                &gdal::merge_shapefile_parser::parse_merged_shapefile_header>(F::SHPPOINTCLOUD),
    FormatEntry{F::RESQML, &read_with_options<kel_parsers::resqml::parse_file>,
                &kel_parsers::resqml::parse_header, nullptr},
}};

// Compares each row's own format with its index. If the rows for GOCAD and X3DOMBIN were swapped,
// row 4 would hold the value 5 and the check would return false.
constexpr bool rows_in_format_order() {
  for (std::size_t i = 0; i < kFormats.size(); ++i) {
    if (static_cast<std::size_t>(kFormats[i].format) != i) return false;
  }
  return true;
}
// Evaluated while compiling, so a misplaced row stops the build instead of sending files to the
// wrong reader.
static_assert(rows_in_format_order(), "one row per format, in the order of their values");

// Pairs an extension, written without its dot, with a format instead of a function. The reader is
// then taken from that format's navigation column, so a format listed below needs a non-null one
// there.
struct NavigationExtension {
  std::string_view extension;
  InputFormat format;
};

// A file with the extension shp is read as SFS text, not as a shapefile.
constexpr std::array<NavigationExtension, 7> kNavigationExtensions = {{
    {"vs", F::GOCAD},
    {"pl", F::GOCAD},
    {"ts", F::GOCAD},
    {"sfs", F::SFS},
    {"shp", F::SFS},
    {"sfsp", F::SFSPLUS},
    {"bin", F::X3DOMBIN},
}};

}  // namespace

// The cast to an unsigned type turns a negative value into a very large one, so a single
// comparison rejects both ends. Both results have static storage, so the reference stays valid.
// The fallback row carries KML as its format, so a caller that reports the format should use the
// value it asked with, not the row's.
const FormatEntry& format_entry(InputFormat format) {
  const auto index = static_cast<std::size_t>(format);
  // Values outside the enumeration (a byte from elsewhere) have no reader.
  static constexpr FormatEntry kNone{F::KML, nullptr, nullptr, nullptr};
  return index < kFormats.size() ? kFormats[index] : kNone;
}

// Expects the extension without its dot and compares it exactly: "ts" gives the GOCAD reader,
// while "TS", ".ts" and an empty text give null. The caller has to test for null before calling.
NavigationReader navigation_reader_for(std::string_view extension) {
  for (const auto& entry : kNavigationExtensions) {
    if (entry.extension == extension) return format_entry(entry.format).navigation;
  }
  return nullptr;
}

}  // namespace kel3_api
