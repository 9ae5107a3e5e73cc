// Decoding of 240-byte trace headers.
#include <array>
#include <cmath>
#include <limits>

#include "field_reader.hpp"
#include "segy/headers.hpp"
#include "segy/layout.hpp"
#include "segy/samples.hpp"
#include "trace_fields.hpp"

namespace segy {
namespace {

using TraceHeaderReader = detail::FieldReader<kTraceHeaderSize>;

// Coordinates are 4-byte fields read with the coordinate format. Integers are taken exactly;
// floats go through a double and must fit a signed 32-bit integer, toward which they are
// truncated.
class CoordinateDecoder {
 public:
  // Rejects a format before any field is read. A format that passes here but has no case in decode
  // still fails there, on the first coordinate, with TryFromSlice.
  static SegyResult<CoordinateDecoder> choose(SampleFormatCode format, bool little_endian) {
    // The sample decoder's choice carries the texts for formats that have no decoder at all.
    auto samples = SampleDecoder::choose(format, little_endian);
    if (!samples) return std::unexpected(samples.error());
    return CoordinateDecoder(format, little_endian);
  }

  // For a format that `choose` has accepted.
  CoordinateDecoder(SampleFormatCode format, bool le) : format_(format), le_(le) {}

  // Only integers of the field's own width always fit.
  bool can_fail() const { return format_ != SampleFormatCode::Int32; }

  // Int32 is returned as loaded. The other three formats are widened to double, which holds each
  // of their values exactly, and then share the range test in checked.
  SegyResult<std::int32_t> decode(std::span<const std::byte, 4> bytes) const {
    switch (format_) {
      case SampleFormatCode::Int32:
        return detail::load<std::int32_t>(bytes.data(), le_);
      case SampleFormatCode::UInt32:
        // The upper half of the unsigned range does not fit the result: 3000000000 ends in a
        // FloatConversion error.
        return checked(static_cast<double>(detail::load<std::uint32_t>(bytes.data(), le_)));
      case SampleFormatCode::IbmFloat32:
        return checked(ibm_to_double(detail::load<std::uint32_t>(bytes.data(), le_)));
      case SampleFormatCode::Float32:
        return checked(std::bit_cast<float>(detail::load<std::uint32_t>(bytes.data(), le_)));
      default:
        return std::unexpected(SegyError(errors::TryFromSlice{}));
    }
  }

 private:
  // Tests the range first and truncates afterwards, since casting a double that does not fit an
  // int32 is undefined behaviour. -7.9 becomes -7.
  SegyResult<std::int32_t> checked(double value) const {
    constexpr double kLow = -2147483648.0;
    // This is 2^31, one more than the largest int32, so the upper bound is exclusive while the
    // lower one is inclusive.
    constexpr double kHigh = 2147483648.0;
    // Written as a negated "in range" test so that NaN, for which both comparisons are false, is
    // rejected too.
    if (!(value >= kLow && value < kHigh)) {
      return std::unexpected(
          SegyError(errors::FloatConversion{static_cast<float>(value), format_}));
    }
    return static_cast<std::int32_t>(std::trunc(value));
  }

  SampleFormatCode format_;
  bool le_;
};

// An unnamed code list: codes from `low` to `high` stand for themselves, anything else is
// held as `invalid`.
std::int16_t code_in(std::int16_t raw, std::int16_t low, std::int16_t high, std::int16_t invalid) {
  // Callers pass the number just above `high` as `invalid`, so the result stays distinct from the
  // accepted codes. With the range 0 to 2 and invalid 3, a raw 7 is held as 3.
  return raw >= low && raw <= high ? raw : invalid;
}

// Gives the running number from which line_numbers computes inline and crossline: one of five
// header fields, or the caller's trace position for the default order.
std::int64_t line_key(const TraceHeaderReader& r, OrderTraceBy order, std::uint64_t position) {
  switch (order) {
    case OrderTraceBy::TraceSequenceOnLine:
      return r.get<0, std::int32_t>();
    case OrderTraceBy::TraceSequenceInFile:
      return r.get<4, std::int32_t>();
    case OrderTraceBy::FieldRecordNo:
      return r.get<8, std::int32_t>();
    case OrderTraceBy::TraceNo:
      return r.get<12, std::int32_t>();
    case OrderTraceBy::TraceNoInEnsemble:
      return r.get<24, std::int32_t>();
    case OrderTraceBy::Default:
      break;
  }
  // Clamped because a position above the int64 maximum would turn negative in the cast.
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(position, std::numeric_limits<std::int64_t>::max()));
}

// Fetches four bytes at a position taken from the settings, which can only be checked at run time.
// Positions count from 0, so 236 is the last that fits and 237 gives the settings error.
SegyResult<std::span<const std::byte, 4>> field_at(const TraceHeaderReader& r,
                                                   std::size_t position) {
  const auto slice = r.slice_at<4>(position);
  if (!slice) {
    return std::unexpected(SegyError(errors::SEGYSettingsError{
        "a byte position of the settings lies outside the 240-byte trace header"}));
  }
  return *slice;
}

struct LineNumbers {
  std::int32_t inline_no = 0;
  std::int32_t crossline_no = 0;
};

// Finds the line numbers in one of two ways. With a dim_x override they are computed from
// line_key, and the configured byte positions are neither read nor checked. Otherwise both are
// loaded as int32 from those positions, whatever the coordinate format is.
SegyResult<LineNumbers> line_numbers(const TraceHeaderReader& r, const SegySettings& settings,
                                     std::uint64_t position) {
  if (const auto dim_x = settings.override_dim_x()) {
    // Euclidean division keeps the crossline within [0, dim_x) for negative keys too.
    const std::int64_t key = line_key(r, settings.order_trace_by(), position);
    // At least 1, so a dim_x of 0 cannot cause a division by zero; each key then becomes its own
    // line with crossline 0.
    const std::int64_t divisor = std::max<std::int64_t>(*dim_x, 1);
    std::int64_t line = key / divisor;
    std::int64_t rest = key % divisor;
    if (rest < 0) {
      rest += divisor;
      --line;
    }
    return LineNumbers{static_cast<std::int32_t>(line), static_cast<std::int32_t>(rest)};
  }
  const auto inline_field = field_at(r, settings.inline_no_bidx());
  if (!inline_field) return std::unexpected(inline_field.error());
  const auto crossline_field = field_at(r, settings.crossline_no_bidx());
  if (!crossline_field) return std::unexpected(crossline_field.error());
  return LineNumbers{detail::load<std::int32_t>(inline_field->data(), r.little_endian()),
                     detail::load<std::int32_t>(crossline_field->data(), r.little_endian())};
}

// The coordinate fields in byte order, the ensemble position last; the first that fails to
// decode ends the header.
enum CoordinateField : std::size_t {
  // These values index the array from coordinate_bytes and the targets table in
  // decode_trace_header. Both list their entries by position, so a change of order here must be
  // made in both.
  kSourceReceiverOffset,
  kReceiverElevation,
  kSourceSurfaceElevation,
  kSourceDepth,
  kReceiverDatumElevation,
  kSourceDatumElevation,
  kSourceWaterDepth,
  kReceiverWaterDepth,
  kSourceX,
  kSourceY,
  kReceiverX,
  kReceiverY,
  kXEnsemble,
  kYEnsemble,
  // Not a field but the number of fields, used to size the arrays; it must stay last.
  kCoordinateFields,
};

using CoordinateBytes = std::array<std::span<const std::byte, 4>, kCoordinateFields>;

// Collects the raw bytes of the coordinate fields without decoding them. The two configurable
// positions are checked first, so a bad position is reported before any value that fails to
// convert. The spans point into the header block and are valid only as long as it is.
SegyResult<CoordinateBytes> coordinate_bytes(const TraceHeaderReader& r,
                                             const SegySettings& settings) {
  const auto x_field = field_at(r, settings.x_ensemble_bidx());
  if (!x_field) return std::unexpected(x_field.error());
  const auto y_field = field_at(r, settings.y_ensemble_bidx());
  if (!y_field) return std::unexpected(y_field.error());
  // Listed in CoordinateField order. The jump from 64 to 72 skips bytes 68 to 71, which hold the
  // elevation and coordinate scalars.
  return CoordinateBytes{r.slice<36, 4>(), r.slice<40, 4>(), r.slice<44, 4>(), r.slice<48, 4>(),
                         r.slice<52, 4>(), r.slice<56, 4>(), r.slice<60, 4>(), r.slice<64, 4>(),
                         r.slice<72, 4>(), r.slice<76, 4>(), r.slice<80, 4>(), r.slice<84, 4>(),
                         *x_field,         *y_field};
}

// An override replaces the header's code entirely. Without one, the code at byte 28 is converted,
// and an unknown code becomes the enum's invalid value instead of an error.
TraceIdentifierCode trace_identification_code(const TraceHeaderReader& r,
                                              const SegySettings& settings) {
  return settings.override_trace_id_code().value_or(
      from_code_or_invalid<TraceIdentifierCode>(r.get<28, std::uint16_t>()));
}

// The override stands in for the raw 16-bit field, so callers cannot tell which of the two they
// got.
std::int16_t coordinate_scalar(const TraceHeaderReader& r, const SegySettings& settings) {
  return settings.override_coordinate_scaling_raw().value_or(r.get<70, std::int16_t>());
}

// The byte order comes from the binary header, so one flag governs the fields of each trace
// header.
TraceHeaderReader reader_of(std::span<const std::byte, kTraceHeaderSize> bytes,
                            const BinHeader& bin_header) {
  return TraceHeaderReader(bytes, bin_header.binary_flag_direction_is_le);
}

// Both decoders take the format from here, which keeps them agreed on Int32 when the settings name
// none.
SampleFormatCode coordinate_format(const SegySettings& settings) {
  return settings.override_coordinate_format().value_or(SampleFormatCode::Int32);
}

}  // namespace

namespace detail {

// Resolves the coordinate format once for all traces. A constructor has no result to return, so an
// unusable format is stored and returned by each decode call.
TraceFieldDecoder::TraceFieldDecoder(const BinHeader& bin_header, const SegySettings& settings)
    : bin_header_(&bin_header),
      settings_(&settings),
      coordinate_format_(coordinate_format(settings)) {
  if (auto usable =
          CoordinateDecoder::choose(coordinate_format_, bin_header.binary_flag_direction_is_le);
      !usable) {
    no_coordinate_decoder_ = usable.error();
  }
}

SegyResult<Trace> TraceFieldDecoder::decode(std::span<const std::byte, kTraceHeaderSize> bytes,
                                            std::uint64_t position) const {
  // Comes first because decode_trace_header also rejects the format before it looks at line
  // numbers or fields.
  if (no_coordinate_decoder_) return std::unexpected(*no_coordinate_decoder_);
  const TraceHeaderReader r = reader_of(bytes, *bin_header_);
  // Built directly, without choose, because the constructor has already established that the
  // format is accepted.
  const CoordinateDecoder coordinates(coordinate_format_, r.little_endian());
  Trace t;
  // Line numbers come before coordinates, as in decode_trace_header, so a header that is bad in
  // both respects reports the same error from either.
  const auto lines = line_numbers(r, *settings_, position);
  if (!lines) return std::unexpected(lines.error());
  t.inline_no = lines->inline_no;
  t.crossline_no = lines->crossline_no;
  const auto fields = coordinate_bytes(r, *settings_);
  if (!fields) return std::unexpected(fields.error());
  // Integers always decode; other formats can fail on any coordinate field, which fails the
  // header whether or not the index keeps that field.
  if (coordinates.can_fail()) {
    // Runs in CoordinateField order, the order of the loop in decode_trace_header, so the first
    // failing field and its error match.
    for (const auto& field : *fields) {
      if (auto value = coordinates.decode(field); !value) return std::unexpected(value.error());
    }
  }
  // Dereferences without a check: either the format is Int32, which cannot fail, or the loop above
  // has already decoded this same field successfully.
  const auto kept = [&](CoordinateField field) { return *coordinates.decode((*fields)[field]); };
  t.x_ensemble = kept(kXEnsemble);
  t.y_ensemble = kept(kYEnsemble);
  t.receiver_datum_elevation = kept(kReceiverDatumElevation);
  t.coordinate_scalar = coordinate_scalar(r, *settings_);
  t.elevation_scalar = r.get<68, std::int16_t>();
  t.uphole_time_receiver = r.get<96, std::uint16_t>();
  t.no_samples = r.get<114, std::uint16_t>();
  t.trace_identification_code = trace_identification_code(r, *settings_);
  return t;
}

}  // namespace detail

// Decodes the whole header. The steps that can fail run in a fixed order: length, coordinate
// format, line numbers, field positions, coordinate values. TraceFieldDecoder::decode repeats that
// order after the length, so a change here must be made there too. `position` matters only when
// dim_x is overridden and the order is the default one.
SegyResult<TraceHeader> decode_trace_header(std::span<const std::byte> bytes,
                                            const BinHeader& bin_header,
                                            const SegySettings& settings, std::uint64_t position) {
  // The length must match exactly; the fixed-size span built next requires it.
  if (bytes.size() != kTraceHeaderSize) {
    return std::unexpected(SegyError(errors::TraceHeaderLength{bytes.size()}));
  }
  const TraceHeaderReader r = reader_of(
      std::span<const std::byte, kTraceHeaderSize>(bytes.data(), kTraceHeaderSize), bin_header);
  const auto coordinates =
      CoordinateDecoder::choose(coordinate_format(settings), r.little_endian());
  if (!coordinates) return std::unexpected(coordinates.error());

  TraceHeader h;
  h.coordinate_scalar = coordinate_scalar(r, settings);
  h.trace_identification_code = trace_identification_code(r, settings);
  // From here to the line numbers nothing can fail: unknown codes are held as invalid values, and
  // the fixed offsets are checked at compile time.
  h.data_use = code_in(r.get<34, std::int16_t>(), 0, 2, 3);
  h.coordinate_units = code_in(r.get<88, std::int16_t>(), 0, 4, 5);
  h.gain_type = code_in(r.get<118, std::int16_t>(), 0, 3, 4);
  h.correlated = from_code_or_invalid<CorrelatedDataTraces>(r.get<124, std::uint16_t>());
  h.sweep_type = from_code_or_invalid<SweepTypeCode>(r.get<132, std::uint16_t>());
  h.taper_type = from_code_or_invalid<TaperType>(r.get<138, std::uint16_t>());
  h.time_basis_code = from_code_or_invalid<TimeBasisCode>(r.get<166, std::uint16_t>());
  h.over_travel = code_in(r.get<178, std::int16_t>(), 0, 2, 3);
  h.trace_value_measurement_unit = code_in(r.get<202, std::int16_t>(), -1, 9, 10);
  h.transduction_units = code_in(r.get<210, std::int16_t>(), -1, 9, 10);
  h.source_type_orientation = code_in(r.get<216, std::int16_t>(), 0, 9, 10);
  h.source_measurement_unit = code_in(r.get<230, std::int16_t>(), -1, 7, 8);

  h.trace_sequence_on_line = r.get<0, std::int32_t>();
  h.trace_sequence_in_file = r.get<4, std::int32_t>();
  h.field_record_no = r.get<8, std::int32_t>();
  h.trace_no = r.get<12, std::int32_t>();
  h.energy_source_point_no = r.get<16, std::int32_t>();
  h.ensemble_no = r.get<20, std::int32_t>();
  h.trace_no_in_ensemble = r.get<24, std::int32_t>();

  const auto lines = line_numbers(r, settings, position);
  if (!lines) return std::unexpected(lines.error());
  h.inline_no = lines->inline_no;
  h.crossline_no = lines->crossline_no;

  const auto fields = coordinate_bytes(r, settings);
  if (!fields) return std::unexpected(fields.error());
  // Entry i receives the field with CoordinateField value i, so the order must follow the enum. A
  // missing entry would leave a null pointer at the end, which the loop below would write through.
  std::int32_t* const targets[kCoordinateFields] = {
      &h.source_receiver_offset,
      &h.receiver_elevation,
      &h.source_surface_elevation,
      &h.source_depth,
      &h.receiver_datum_elevation,
      &h.source_datum_elevation,
      &h.source_water_depth,
      &h.receiver_water_depth,
      &h.source_x,
      &h.source_y,
      &h.receiver_x,
      &h.receiver_y,
      &h.x_ensemble,
      &h.y_ensemble,
  };
  for (std::size_t i = 0; i < kCoordinateFields; ++i) {
    const auto value = coordinates->decode((*fields)[i]);
    // The partly filled header is dropped; the caller gets only the error.
    if (!value) return std::unexpected(value.error());
    *targets[i] = *value;
  }

  h.no_vert_summed_traces = r.get<30, std::int16_t>();
  h.no_hor_stacked_traces = r.get<32, std::int16_t>();
  h.elevation_scalar = r.get<68, std::int16_t>();
  h.weathering_velocity = r.get<90, std::int16_t>();
  h.subweathering_velocity = r.get<92, std::int16_t>();
  h.uphole_time_source = r.get<94, std::int16_t>();
  // Read unsigned, unlike the source time before it; TraceFieldDecoder::decode reads this field
  // with the same type.
  h.uphole_time_receiver = r.get<96, std::uint16_t>();
  h.source_static_correction = r.get<98, std::int16_t>();
  h.receiver_static_correction = r.get<100, std::int16_t>();
  h.total_static = r.get<102, std::int16_t>();
  h.lag_time_a = r.get<104, std::int16_t>();
  h.lag_time_b = r.get<106, std::int16_t>();
  h.delay_recording_time = r.get<108, std::int16_t>();
  h.mute_time_start = r.get<110, std::int16_t>();
  h.mute_time_end = r.get<112, std::int16_t>();
  // Unsigned, so counts up to 65535 are kept; read as signed, 40000 would come out as -25536.
  h.no_samples = r.get<114, std::uint16_t>();
  h.sample_interval = r.get<116, std::uint16_t>();
  h.gain_constant = r.get<120, std::int16_t>();
  h.initial_gain = r.get<122, std::int16_t>();
  h.sweep_frequency_start = r.get<126, std::int16_t>();
  h.sweep_frequency_end = r.get<128, std::int16_t>();
  h.sweep_length = r.get<130, std::int16_t>();
  h.sweep_taper_at_start = r.get<134, std::int16_t>();
  h.sweep_taper_at_end = r.get<136, std::int16_t>();
  h.alias_filter_frequency = r.get<140, std::int16_t>();
  h.alias_filter_slope = r.get<142, std::int16_t>();
  h.notch_filter_frequency = r.get<144, std::int16_t>();
  h.notch_filter_slope = r.get<146, std::int16_t>();
  h.low_cut_frequency = r.get<148, std::int16_t>();
  h.high_cut_frequency = r.get<150, std::int16_t>();
  h.low_cut_slope = r.get<152, std::int16_t>();
  h.high_cut_slope = r.get<154, std::int16_t>();
  h.year = r.get<156, std::int16_t>();
  h.day_of_year = r.get<158, std::int16_t>();
  h.hour = r.get<160, std::int16_t>();
  h.minute = r.get<162, std::int16_t>();
  h.second = r.get<164, std::int16_t>();
  h.trace_weighting_factor = r.get<168, std::int16_t>();
  h.geophone_group_no_roll1 = r.get<170, std::int16_t>();
  h.geophone_group_no_first_trace = r.get<172, std::int16_t>();
  h.geophone_group_no_last_trace = r.get<174, std::int16_t>();
  h.gap_size = r.get<176, std::int16_t>();
  // Bytes 180 to 195, where the SEG-Y standard puts the ensemble coordinates and line numbers,
  // have no fixed read here; they are reached only through positions in the settings.
  h.shotpoint_no = r.get<196, std::int32_t>();
  h.shotpoint_scalar = r.get<200, std::int16_t>();
  h.transduction_constant_mantissa = r.get<204, std::int32_t>();
  h.transduction_constant_exponent = r.get<208, std::int16_t>();
  h.device_trace_id = r.get<212, std::int16_t>();
  h.time_scalar = r.get<214, std::int16_t>();
  // Three consecutive 16-bit values, kept in file order.
  h.source_energy_direction = {r.get<218, std::int16_t>(), r.get<220, std::int16_t>(),
                               r.get<222, std::int16_t>()};
  h.source_measurement_mantissa = r.get<224, std::int32_t>();
  h.source_measurement_exponent = r.get<228, std::int16_t>();
  // Eight bytes taken as one integer in the file's byte order. They end exactly at byte 240, the
  // end of the header.
  h.header_name_bytes = r.get<232, std::uint64_t>();
  return h;
}

}  // namespace segy
