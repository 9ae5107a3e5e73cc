// Decoding of the 400-byte binary file header, and the file's byte order.
#include <fmt/format.h>

#include <algorithm>

#include "field_reader.hpp"
#include "segy/headers.hpp"
#include "segy/layout.hpp"

namespace segy {
namespace {

using BinHeaderReader = detail::FieldReader<kBinHeaderSize>;

// The number 0x01020304 as a little-endian file stores it, lowest byte first. Both patterns are
// compared as raw bytes, so no byte order has to be known beforehand.
constexpr std::array<std::byte, 4> kLittleEndianConstant = {std::byte{4}, std::byte{3},
                                                            std::byte{2}, std::byte{1}};
constexpr std::array<std::byte, 4> kBigEndianConstant = {std::byte{1}, std::byte{2}, std::byte{3},
                                                         std::byte{4}};

// The byte-order constant decides when it is present. Files that leave it out are read
// big-endian, unless only a little-endian reading gives a valid sample format code: codes are
// small, so a little-endian code read big-endian is always out of range.
bool detect_little_endian(std::span<const std::byte, kBinHeaderSize> bytes,
                          const SegySettings& settings) {
  // A forced order wins even over a constant in the file that says the opposite.
  if (const auto forced = settings.override_to_le()) return *forced;
  const auto constant = bytes.subspan<kByteOrderConstantOffset, 4>();
  if (std::ranges::equal(constant, kLittleEndianConstant)) return true;
  if (std::ranges::equal(constant, kBigEndianConstant)) return false;
  // With the format overridden, the stored code is not used as evidence, so the big-endian default
  // stands.
  if (settings.override_trace_format()) return false;
  // Reads the same two bytes in either order: 05 00 is 1280 big-endian and 5 little-endian.
  const auto code = [&](bool le) {
    return detail::load<std::uint16_t>(bytes.data() + kSampleFormatOffset, le);
  };
  // Little-endian needs both halves: 05 00 passes, 00 05 is already valid big-endian. If neither
  // reading is valid, the answer is big-endian and the decoder then reports the bad code as read
  // that way.
  return !from_code<SampleFormatCode>(code(false)) && from_code<SampleFormatCode>(code(true));
}

// For descriptive fields: an unknown code becomes the enum's invalid value instead of an error, so
// one odd field does not stop the file from opening.
template <class E, std::size_t Offset>
E lenient(const BinHeaderReader& r) {
  return from_code_or_invalid<E>(r.get<Offset, std::uint16_t>());
}

}  // namespace

SegyResult<BinHeader> decode_bin_header(std::span<const std::byte> bytes,
                                        const SegySettings& settings) {
  // A longer run is refused as well as a shorter one; the fixed-size view below requires exactly
  // this length.
  if (bytes.size() != kBinHeaderSize) {
    return std::unexpected(SegyError(errors::BinHeaderLength{bytes.size()}));
  }
  const std::span<const std::byte, kBinHeaderSize> block(bytes.data(), kBinHeaderSize);
  // Has to come before any field is read, since the reader is built with the byte order.
  const bool le = detect_little_endian(block, settings);
  const BinHeaderReader r(block, le);

  BinHeader h;
  h.binary_flag_direction_is_le = le;
  // The stored code is not even checked here, so a file whose format code is unknown can still be
  // opened with an override.
  if (const auto forced = settings.override_trace_format()) {
    h.sample_format_code = *forced;
  } else {
    // Strict, unlike the `lenient` fields: the format sets the width of a sample, and without it
    // the trace data cannot be measured or decoded. The error carries the code as read in the
    // chosen byte order.
    const auto raw = r.get<24, std::uint16_t>();
    const auto format = from_code<SampleFormatCode>(raw);
    if (!format) return std::unexpected(SegyError(errors::ParseEnum{"SampleFormatCode", raw}));
    h.sample_format_code = *format;
  }
  const auto raw_fixed = r.get<302, std::uint16_t>();
  const auto fixed = from_code<FixedLengthTraces>(raw_fixed);
  if (!fixed) {
    return std::unexpected(SegyError(errors::ParseEnum{"FixedLengthTraces", raw_fixed}));
  }
  h.fixed_length_trace_flag = *fixed;

  h.job_id = r.get<0, std::uint32_t>();
  h.line_number = r.get<4, std::uint32_t>();
  h.reel_number = r.get<8, std::uint32_t>();
  h.no_traces = r.get<12, std::uint16_t>();
  h.no_aux_traces = r.get<14, std::uint16_t>();
  h.sample_interval = r.get<16, std::uint16_t>();
  h.sample_interval_original = r.get<18, std::uint16_t>();
  h.no_samples = r.get<20, std::uint16_t>();
  h.no_samples_original = r.get<22, std::uint16_t>();
  h.ensemble_fold = r.get<26, std::uint16_t>();
  h.sorting_code = lenient<TraceSortingCode, 28>(r);
  h.vertical_sum = r.get<30, std::uint16_t>();
  h.sweep_frequency_start = r.get<32, std::uint16_t>();
  h.sweep_frequency_end = r.get<34, std::uint16_t>();
  h.sweep_length = r.get<36, std::uint16_t>();
  h.sweep_type = lenient<SweepTypeCode, 38>(r);
  h.sweep_channel_trace_no = r.get<40, std::uint16_t>();
  h.sweep_taper_at_start = r.get<42, std::uint16_t>();
  h.sweep_taper_at_end = r.get<44, std::uint16_t>();
  h.taper_type = lenient<TaperType, 46>(r);
  h.correlated_traces = lenient<CorrelatedDataTraces, 48>(r);
  h.binary_gain_recovered = lenient<BinaryGainRecovered, 50>(r);
  h.amplitude_recovery_method = lenient<AmplitudeRecoveryMethod, 52>(r);
  // The file's value is read even when an override replaces it; an invalid code there does no
  // harm, because `lenient` does not fail.
  h.measurement_system =
      settings.override_coordinate_units().value_or(lenient<MeasurementSystem, 54>(r));
  h.impulse_signal_polarity = lenient<ImpulseSignalPolarity, 56>(r);
  h.vibratory_polarity_code = lenient<VibratoryPolarityCode, 58>(r);
  // Taken as raw bytes in file order, whatever the byte order; `revision()` sorts out which one is
  // the major number.
  const auto revision = r.slice<300, 2>();
  h.segy_revision_number = {std::to_integer<std::uint8_t>(revision[0]),
                            std::to_integer<std::uint8_t>(revision[1])};
  // Read unsigned on purpose: a stored -1 arrives as 65535, which matches
  // `kExtendedHeadersUpToEndStanza`.
  h.extended_header_count = r.get<kExtendedHeaderCountOffset, std::uint16_t>();
  h.time_basis_code = lenient<TimeBasisCode, 310>(r);
  // Relies on the revision bytes and the byte-order flag set above, so it cannot move ahead of
  // them. Arrays compare element by element: {2, 0} takes the four-byte read, {2, 1} and {3, 0}
  // the two-byte one.
  if (h.major_revision() >= kFirstRevisionWithAdditionalTraceHeaders) {
    // Revision 2.0 gives the count in four bytes; 2.1 keeps two of them for it and gives the
    // other two to the survey type.
    const std::int32_t additional = h.revision() >= kFirstRevisionWithShortTraceHeaderCount
                                        ? r.get<kAdditionalTraceHeadersOffset, std::int16_t>()
                                        : r.get<kAdditionalTraceHeadersOffset, std::int32_t>();
    // Both reads are signed, so FF FF in the short form becomes -1 and is refused here rather than
    // passing as 65535 extra headers per trace.
    if (additional < 0) {
      return std::unexpected(SegyError(errors::InvalidHeader{fmt::format(
          "the binary header declares a negative number ({}) of additional trace headers",
          additional)}));
    }
    h.additional_trace_headers = static_cast<std::uint32_t>(additional);
  }
  return h;
}

std::array<std::uint8_t, 2> BinHeader::revision() const noexcept {
  const auto [major, minor] = segy_revision_number;
  // Bytes 00 02 in a little-endian file give {2, 0}. The same bytes in a big-endian file stay {0,
  // 2}, and a non-zero first byte is kept as the major number in either order.
  if (major == 0 && binary_flag_direction_is_le) return {minor, major};
  return segy_revision_number;
}

// Goes through `revision()` because the first stored byte alone would give 0 for a little-endian
// 00 02, and the additional trace headers would then be skipped.
std::uint8_t BinHeader::major_revision() const noexcept {
  return revision()[0];
}

}  // namespace segy
