// The index's own decoding of trace headers against decoding the whole header: the same fields,
// and the same failures, whatever the settings.
#include "../src/convert_headers/trace_fields.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "segy/headers.hpp"
#include "segy_writer.hpp"

namespace segy {
namespace {

// Compares two decoders of a trace header by turning each result, success or failure, into one
// line of text. This overload formats the index's fields or the error message; the other copies
// the same fields out of a full header and ends up here, so both sides share one format. The test
// then feeds random headers to both decoders under eight settings and both byte orders and expects
// equal text. A field missing from this text is not compared.
std::string outcome(const SegyResult<Trace>& fields) {
  if (!fields) return "error: " + fields.error().message();
  return "inline " + std::to_string(fields->inline_no) + ", crossline " +
         std::to_string(fields->crossline_no) + ", x " + std::to_string(fields->x_ensemble) +
         ", y " + std::to_string(fields->y_ensemble) + ", datum " +
         std::to_string(fields->receiver_datum_elevation) + ", scalars " +
         std::to_string(fields->coordinate_scalar) + " " +
         std::to_string(fields->elevation_scalar) + ", uphole " +
         std::to_string(fields->uphole_time_receiver) + ", samples " +
         std::to_string(fields->no_samples) + ", id " +
         std::string(name(fields->trace_identification_code));
}

// Fields are copied by hand, so one added to the text above must be added here too; otherwise this
// side shows the default of Trace.
std::string outcome(const SegyResult<TraceHeader>& header) {
  if (!header) return "error: " + header.error().message();
  Trace t;
  t.inline_no = header->inline_no;
  t.crossline_no = header->crossline_no;
  t.x_ensemble = header->x_ensemble;
  t.y_ensemble = header->y_ensemble;
  t.receiver_datum_elevation = header->receiver_datum_elevation;
  t.coordinate_scalar = header->coordinate_scalar;
  t.elevation_scalar = header->elevation_scalar;
  t.uphole_time_receiver = header->uphole_time_receiver;
  t.no_samples = header->no_samples;
  t.trace_identification_code = header->trace_identification_code;
  return outcome(SegyResult<Trace>(t));
}

TEST(TraceFieldDecoder, AgreesWithTheWholeHeaderUnderEverySetting) {
  // Entry 0 keeps the defaults. Entries 5 and 7 both override the width, but only 5 also sets the
  // trace order.
  std::vector<SegySettings> settings(8);
  settings[1].set_override_coordinate_format(SampleFormatCode::Float32);
  settings[2].set_override_coordinate_format(SampleFormatCode::IbmFloat32);
  settings[3].set_override_coordinate_format(SampleFormatCode::UInt32);
  settings[4].set_override_coordinate_format(SampleFormatCode::Int16);  // fails every header
  settings[5].set_override_dim_x(7);
  settings[5].set_order_trace_by(OrderTraceBy::TraceNo);
  settings[6].set_inline_no_bidx(8);
  settings[6].set_x_ensemble_bidx(72);
  settings[6].set_override_coordinate_scaling(-100);
  settings[6].set_override_trace_id_code(TraceIdentifierCode::Dead);
  settings[7].set_override_dim_x(3);
  // The fixed seed makes each run produce the same headers, so a failure can be repeated.
  std::mt19937 rng(20261215);
  for (const bool le : {false, true}) {
    BinHeader bin;
    bin.binary_flag_direction_is_le = le;
    for (std::size_t s = 0; s < settings.size(); ++s) {
      // One decoder serves 2000 headers, so anything it carried over from one header to the next
      // would show up as a difference.
      const detail::TraceFieldDecoder decoder(bin, settings[s]);
      for (int i = 0; i < 2000; ++i) {
        testing::Bytes bytes(kTraceHeaderSize);
        for (auto& b : bytes) b = static_cast<std::byte>(rng());
        // Small coordinates half the time, so float formats decode as often as they fail.
        if (i % 2 == 0) {
          for (const std::size_t at : {36, 40, 44, 48, 52, 56, 60, 64, 72, 76, 80, 84, 180, 184}) {
            // The conversion to float comes before the subtraction; in unsigned arithmetic, values
            // below 10000 would wrap instead of going negative. The result is a whole number from
            // -10000 to 9999.
            testing::put<float>(bytes, at, static_cast<float>(rng() % 20000) - 10000.0f, le);
          }
        }
        // Both decoders must get the same position, since line numbers are derived from it when
        // the width is overridden.
        const std::uint64_t position = rng() % 1000;
        SCOPED_TRACE("settings " + std::to_string(s) + ", header " + std::to_string(i));
        // A span of fixed extent has to be built explicitly from a pointer and a size, and that
        // size must equal the extent, which holds because the vector was made with
        // kTraceHeaderSize bytes.
        ASSERT_EQ(outcome(decoder.decode(
                      std::span<const std::byte, kTraceHeaderSize>(bytes.data(), kTraceHeaderSize),
                      position)),
                  outcome(decode_trace_header(bytes, bin, settings[s], position)));
      }
    }
  }
}

}  // namespace
}  // namespace segy
