// Writing the import tests' SEG-Y files.
#include "segy_files.hpp"

#include <fstream>
#include <memory>
#include <stdexcept>

#include "segy/layout.hpp"

namespace kel_parsers::segy::testing {
namespace {

// Trace-header and binary-header byte offsets, counted from each header's first byte.
constexpr std::size_t kTraceIdOffset = 28;
constexpr std::size_t kReceiverDatumOffset = 52;
constexpr std::size_t kElevationScalarOffset = 68;
constexpr std::size_t kCoordinateScalarOffset = 70;
constexpr std::size_t kUpholeReceiverOffset = 96;
constexpr std::size_t kMeasurementSystemOffset = 54;

// A folder that cannot be created throws, so a test stops at its `SegyFolder` instead of writing
// to a path that does not exist.
kel_testing::TemporaryDirectory new_folder() {
  auto folder = kel_testing::TemporaryDirectory::create("segy-import");
  if (!folder) throw std::runtime_error(folder.error());
  return std::move(*folder);
}

}  // namespace

// `write_segy` lays out the whole file, and the fields it leaves at zero are then patched in
// place, in the file's own byte order. `offset` walks the same layout: first the binary header,
// then each trace header in turn.
Bytes write_fixture(const SegyFixture& fixture) {
  using ::segy::testing::put;
  const FileSpec& file = fixture.file;
  Bytes bytes = ::segy::testing::write_segy(file);
  const bool le = file.little_endian;
  std::size_t offset = (file.tape_label ? ::segy::kTapeLabelSize : 0) + ::segy::kTextHeaderSize;
  put<std::uint16_t>(bytes, offset + kMeasurementSystemOffset,
                     static_cast<std::uint16_t>(fixture.unit), le);
  // Extended headers are counted at the size of a text header each; from here on `offset` is the
  // first byte of a trace header.
  offset += ::segy::kBinHeaderSize + file.extended_headers.size() * ::segy::kTextHeaderSize;
  // Encoding any one value gives the bytes a sample takes in this format.
  const std::size_t width = ::segy::testing::encode_sample(0.0, file.format, le).size();
  for (std::size_t t = 0; t < file.traces.size(); ++t) {
    // Traces past the end of `extras` keep what the writer gave them, so an empty list patches
    // none.
    if (t < fixture.extras.size()) {
      const TraceExtras& extras = fixture.extras[t];
      put<std::int16_t>(bytes, offset + kTraceIdOffset, static_cast<std::int16_t>(extras.trace_id),
                        le);
      put<std::int32_t>(bytes, offset + kReceiverDatumOffset, extras.receiver_datum_elevation, le);
      put<std::int16_t>(bytes, offset + kElevationScalarOffset, extras.elevation_scalar, le);
      put<std::int16_t>(bytes, offset + kCoordinateScalarOffset, extras.coordinate_scalar, le);
      put<std::uint16_t>(bytes, offset + kUpholeReceiverOffset, extras.uphole_time_receiver, le);
    }
    // The step is taken for traces without extras too, and from each trace's own sample count, so
    // that traces of unequal length keep the later headers in place.
    offset += ::segy::kTraceHeaderSize * (1 + ::segy::testing::additional_headers_written(file)) +
              file.traces[t].samples.size() * width;
  }
  return bytes;
}

std::vector<TraceSpec> survey(std::int32_t first_inline, std::int32_t inlines,
                              std::int32_t first_xline, std::int32_t xlines, std::size_t samples) {
  std::vector<TraceSpec> traces;
  for (std::int32_t i = 0; i < inlines; ++i) {
    for (std::int32_t j = 0; j < xlines; ++j) {
      TraceSpec trace;
      trace.inline_no = first_inline + i;
      trace.crossline_no = first_xline + j;
      trace.x_ensemble = 1000 + 10 * j;
      trace.y_ensemble = 2000 + 20 * i;
      // Taken before the trace is appended, so it is the trace's own index, i * xlines + j: with
      // 20 crosslines, the second trace of the second inline is 21 and its samples run 21, 21.25,
      // 21.5.
      const double t = static_cast<double>(traces.size());
      for (std::size_t k = 0; k < samples; ++k) {
        trace.samples.push_back(t + static_cast<double>(k) / 4);
      }
      traces.push_back(std::move(trace));
    }
  }
  return traces;
}

::segy::SegyFile open_fixture(const SegyFixture& fixture, const ::segy::SegySettings& settings) {
  auto file = ::segy::SegyFile::open(std::make_unique<::segy::MemorySource>(write_fixture(fixture)),
                                     settings);
  if (!file) throw std::runtime_error(file.error().message());
  return std::move(*file);
}

SegyFolder::SegyFolder() : folder_(new_folder()) {}

std::string SegyFolder::write(const std::string& name, const Bytes& bytes) const {
  // The stream is a temporary, closed at the end of this statement, so the file is complete when
  // the name is returned. The name is relative to `path()`.
  std::ofstream(folder_.path() / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return name;
}

}  // namespace kel_parsers::segy::testing
