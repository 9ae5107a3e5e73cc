// Header records: tape label, binary header and trace header decoding and their JSON texts.
#include "segy/headers.hpp"

#include <gtest/gtest.h>

#include "segy_writer.hpp"

namespace segy {
namespace {

using testing::Bytes;
using testing::put;

// Builds raw binary headers, trace headers and tape labels in memory, puts single fields at fixed
// offsets in a chosen byte order, and compares what the decoders return with the expected values,
// error texts or JSON. Binary header cases mostly go through decode_bin, which reports a failure
// and still hands back a header, while cases that expect an error call decode_bin_header
// themselves. Trace header cases go through decode, which supplies a binary header carrying just
// the byte order. Bytes that a test does not set stay zero, so each buffer holds little beyond the
// fields under test.
Bytes bin_bytes(bool le, std::uint16_t format = 1) {
  Bytes bin(kBinHeaderSize);
  put<std::uint16_t>(bin, 24, format, le);
  return bin;
}

// The message after EXPECT_TRUE is evaluated only when the check fails, so error() is not called
// on a good result. After a failure the caller gets a default BinHeader and carries on with its
// own checks instead of reading an empty result.
BinHeader decode_bin(const Bytes& bytes, const SegySettings& settings = {}) {
  auto header = decode_bin_header(bytes, settings);
  EXPECT_TRUE(header.has_value()) << header.error().message();
  return header.value_or(BinHeader{});
}

class BinHeaderOrders : public ::testing::TestWithParam<bool> {};

TEST_P(BinHeaderOrders, DecodesEveryFieldAtItsOffset) {
  const bool le = GetParam();
  Bytes b = bin_bytes(le, 5);
  // Lies above 2147483647, so a signed 32-bit read would come out negative.
  put<std::uint32_t>(b, 0, 4000000001u, le);
  put<std::uint32_t>(b, 4, 2, le);
  put<std::uint32_t>(b, 8, 3, le);
  // Each of these 16-bit fields holds its own offset times 100, so a field read from the wrong
  // place shows where it came from: 1400 in no_traces would mean offset 14 was read instead of 12.
  // Offsets missing from the list hold enum codes, which need valid values and are set one by one.
  const std::uint16_t counts[] = {12, 14, 16, 18, 20, 22, 26, 30, 32, 34, 36, 40, 42, 44};
  for (const auto offset : counts)
    put<std::uint16_t>(b, offset, static_cast<std::uint16_t>(offset * 100), le);
  put<std::int16_t>(b, 28, 2, le);
  put<std::uint16_t>(b, 38, 3, le);
  put<std::uint16_t>(b, 46, 2, le);
  put<std::uint16_t>(b, 48, 2, le);
  put<std::uint16_t>(b, 50, 1, le);
  put<std::uint16_t>(b, 52, 3, le);
  put<std::uint16_t>(b, 54, 2, le);
  put<std::uint16_t>(b, 56, 1, le);
  put<std::uint16_t>(b, 58, 8, le);
  // Written in the order under test, so the file bytes are 04 03 02 01 for little-endian and 01 02
  // 03 04 for big-endian. The decoder has to find the order from them, as no setting is passed.
  put<std::uint32_t>(b, 96, 0x01020304u, le);
  // The revision is two separate bytes, so it is set without put and does not depend on the byte
  // order.
  b[300] = std::byte{2};
  b[301] = std::byte{0};
  put<std::uint16_t>(b, 302, 1, le);
  put<std::uint16_t>(b, 304, 3, le);
  // Does not fit in 16 bits: a read of only half the field would give 1 or 4464 instead of 70000.
  put<std::int32_t>(b, 306, 70000, le);
  put<std::uint16_t>(b, 310, 4, le);

  const BinHeader h = decode_bin(b);
  EXPECT_EQ(h.binary_flag_direction_is_le, le);
  EXPECT_EQ(h.job_id, 4000000001u);
  EXPECT_EQ(h.line_number, 2u);
  EXPECT_EQ(h.reel_number, 3u);
  EXPECT_EQ(h.no_traces, 1200);
  EXPECT_EQ(h.no_aux_traces, 1400);
  EXPECT_EQ(h.sample_interval, 1600);
  EXPECT_EQ(h.sample_interval_original, 1800);
  EXPECT_EQ(h.no_samples, 2000);
  EXPECT_EQ(h.no_samples_original, 2200);
  EXPECT_EQ(h.sample_format_code, SampleFormatCode::Float32);
  EXPECT_EQ(h.ensemble_fold, 2600);
  EXPECT_EQ(h.sorting_code, TraceSortingCode::CDPEnsemble);
  EXPECT_EQ(h.vertical_sum, 3000);
  EXPECT_EQ(h.sweep_frequency_start, 3200);
  EXPECT_EQ(h.sweep_frequency_end, 3400);
  EXPECT_EQ(h.sweep_length, 3600);
  EXPECT_EQ(h.sweep_type, SweepTypeCode::Exponential);
  EXPECT_EQ(h.sweep_channel_trace_no, 4000);
  EXPECT_EQ(h.sweep_taper_at_start, 4200);
  EXPECT_EQ(h.sweep_taper_at_end, 4400);
  EXPECT_EQ(h.taper_type, TaperType::Cosine2);
  EXPECT_EQ(h.correlated_traces, CorrelatedDataTraces::Yes);
  EXPECT_EQ(h.binary_gain_recovered, BinaryGainRecovered::Yes);
  EXPECT_EQ(h.amplitude_recovery_method, AmplitudeRecoveryMethod::Agc);
  EXPECT_EQ(h.measurement_system, MeasurementSystem::Feet);
  EXPECT_EQ(h.impulse_signal_polarity, ImpulseSignalPolarity::IncreasePressureMinus);
  EXPECT_EQ(h.vibratory_polarity_code, VibratoryPolarityCode::From293);
  EXPECT_EQ(h.segy_revision_number, (std::array<std::uint8_t, 2>{2, 0}));
  EXPECT_EQ(h.fixed_length_trace_flag, FixedLengthTraces::Yes);
  EXPECT_EQ(h.extended_header_count, 3u);
  EXPECT_EQ(h.additional_trace_headers, 70000u);
  EXPECT_EQ(h.time_basis_code, TimeBasisCode::CoordinatedUTC);
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, BinHeaderOrders, ::testing::Bool());

TEST(BinHeader, ByteOrderConstantDecides) {
  // 04 03 02 01 in file order selects little-endian; 01 02 03 04 big-endian.
  for (const auto& [constant, expect_le] : {std::pair{0x04030201u, true}, {0x01020304u, false}}) {
    Bytes b(kBinHeaderSize);
    // Written big-endian in both rounds so that the hex digits of the constant are also the order
    // of the bytes in the file.
    put<std::uint32_t>(b, 96, constant, false);
    // The format code must follow the order that the constant selects. Read the other way round, 1
    // becomes 256, which is no sample format, and decoding would fail.
    put<std::uint16_t>(b, 24, 1, expect_le);
    EXPECT_EQ(decode_bin(b).binary_flag_direction_is_le, expect_le);
  }
}

// Bytes 96 to 99 are zero here, so the format code has to settle the order. Big-endian 5 is stored
// as 00 05 and is valid as it stands. Little-endian 5 is stored as 05 00, which reads as 1280 in
// big-endian; that is no format, so little-endian is taken.
TEST(BinHeader, WithoutTheConstantBigEndianWinsUnlessOnlyLittleEndianGivesAFormat) {
  Bytes big = bin_bytes(false, 5);
  EXPECT_FALSE(decode_bin(big).binary_flag_direction_is_le);
  Bytes little = bin_bytes(true, 5);
  const BinHeader h = decode_bin(little);
  EXPECT_TRUE(h.binary_flag_direction_is_le);
  EXPECT_EQ(h.sample_format_code, SampleFormatCode::Float32);
}

TEST(BinHeader, OverrideOfTheByteOrderWins) {
  Bytes b = bin_bytes(true, 1);
  // The constant says big-endian while the format code is stored little-endian, so the header
  // decodes only if the override beats the constant.
  put<std::uint32_t>(b, 96, 0x01020304u, false);
  SegySettings s;
  s.set_override_to_le(true);
  EXPECT_TRUE(decode_bin(b, s).binary_flag_direction_is_le);
  // Forcing big-endian makes the stored bytes 01 00 read as 256. The override is not dropped in
  // favour of an order that would work; decoding fails.
  s.set_override_to_le(false);
  const auto h = decode_bin_header(b, s);
  ASSERT_FALSE(h.has_value());
  EXPECT_EQ(h.error().message(), "Could not parse source (256) to SampleFormatCode.");
}

TEST(BinHeader, StrictCodesFailAndTheSampleFormatIsNamedFirst) {
  Bytes b = bin_bytes(false, 13);
  // Now two strict codes are bad, 13 as the format and 2 as the fixed length flag. The error must
  // name the format although both would fail.
  put<std::uint16_t>(b, 302, 2, false);
  auto h = decode_bin_header(b, {});
  ASSERT_FALSE(h.has_value());
  EXPECT_TRUE(h.error().is<errors::ParseEnum>());
  EXPECT_EQ(h.error().message(), "Could not parse source (13) to SampleFormatCode.");

  SegySettings s;
  // With the format overridden, the stored 13 is no longer parsed, so the flag's error comes to
  // the surface.
  s.set_override_trace_format(SampleFormatCode::Int16);
  h = decode_bin_header(b, s);
  ASSERT_FALSE(h.has_value());
  EXPECT_EQ(h.error().message(), "Could not parse source (2) to FixedLengthTraces.");

  // A flag of 0 is valid, so the header now decodes and reports the override in place of the
  // stored 13.
  put<std::uint16_t>(b, 302, 0, false);
  EXPECT_EQ(decode_bin(b, s).sample_format_code, SampleFormatCode::Int16);
}

TEST(BinHeader, LenientCodesBecomeInvalid) {
  // Unknown sorting codes do not fail the header, unlike the strict codes above. 0xFFFF is -1 as a
  // signed 16-bit value and has a meaning of its own, 9 is the last named code tried, and 10 and
  // 11 fall to Invalid.
  const std::pair<std::uint16_t, TraceSortingCode> sorting[] = {
      {0xFFFF, TraceSortingCode::Other},
      {9, TraceSortingCode::CommonConversionPoint},
      {10, TraceSortingCode::Invalid},
      {11, TraceSortingCode::Invalid}};
  for (const auto& [raw, want] : sorting) {
    Bytes b = bin_bytes(false);
    put<std::uint16_t>(b, 28, raw, false);
    EXPECT_EQ(decode_bin(b).sorting_code, want) << raw;
  }
  Bytes b = bin_bytes(false);
  // All bits set means Other for the sorting code but has no such meaning for the sweep type,
  // where it is simply Invalid.
  put<std::uint16_t>(b, 38, 65535, false);
  put<std::uint16_t>(b, 54, 3, false);
  const BinHeader h = decode_bin(b);
  EXPECT_EQ(h.sweep_type, SweepTypeCode::Invalid);
  EXPECT_EQ(h.measurement_system, MeasurementSystem::Invalid);
}

// Byte 300 comes first in the array whatever the byte order. Reading the pair as one swapped
// 16-bit number would give {0, 1} in the little-endian round.
TEST(BinHeader, RevisionBytesAreNeverSwapped) {
  for (const bool le : {false, true}) {
    Bytes b = bin_bytes(le);
    b[300] = std::byte{1};
    EXPECT_EQ(decode_bin(b).segy_revision_number, (std::array<std::uint8_t, 2>{1, 0}));
  }
}

TEST(BinHeader, UnitsOverrideReplacesTheMeasurementSystem) {
  Bytes b = bin_bytes(false);
  // Feet is stored as 2, so with 1 in the header the expected value can only come from the
  // override.
  put<std::uint16_t>(b, 54, 1, false);
  SegySettings s;
  s.set_override_coordinate_units(MeasurementSystem::Feet);
  EXPECT_EQ(decode_bin(b, s).measurement_system, MeasurementSystem::Feet);
}

TEST(BinHeader, WrongLengthFails) {
  const Bytes b(399);
  EXPECT_EQ(decode_bin_header(b, {}).error().message(),
            "Binary header length should be 400 but is 399");
}

// The whole text is compared, so adding, renaming or moving a field in to_json breaks this test.
// Enum codes appear as names, the unknown unit code 7 as "Invalid", the revision as an array of
// two numbers and the byte order as a boolean. The additional trace header count has no entry,
// although the decoder reads it.
TEST(BinHeader, JsonListsFieldsInDeclarationOrder) {
  Bytes b = bin_bytes(false);
  put<std::uint16_t>(b, 16, 4000, false);
  put<std::uint16_t>(b, 20, 50, false);
  put<std::uint16_t>(b, 28, 2, false);
  put<std::uint16_t>(b, 54, 7, false);
  b[300] = std::byte{1};
  put<std::uint16_t>(b, 302, 1, false);
  EXPECT_EQ(decode_bin(b).to_json().value(),
            R"({"job_id":0,"line_number":0,"reel_number":0,"no_traces":0,"no_aux_traces":0,)"
            R"("sample_interval":4000,"sample_interval_original":0,"no_samples":50,)"
            R"("no_samples_original":0,"sample_format_code":"IbmFloat32","ensemble_fold":0,)"
            R"("sorting_code":"CDPEnsemble","vertical_sum":0,"sweep_frequency_start":0,)"
            R"("sweep_frequency_end":0,"sweep_length":0,"sweep_type":"Unspecified",)"
            R"("sweep_channel_trace_no":0,"sweep_taper_at_start":0,"sweep_taper_at_end":0,)"
            R"("taper_type":"Unspecified","correlated_traces":"Unspecified",)"
            R"("binary_gain_recovered":"Unspecified","amplitude_recovery_method":"Unspecified",)"
            R"("measurement_system":"Invalid","impulse_signal_polarity":"Unspecified",)"
            R"("vibratory_polarity_code":"Unspecified","segy_revision_number":[1,0],)"
            R"("fixed_length_trace_flag":"Yes","extended_header_count":0,)"
            R"("time_basis_code":"Unspecified","binary_flag_direction_is_le":false})");
}

// ---- trace headers

BinHeader bin_for(bool le) {
  BinHeader bin;
  // Trace headers carry no byte order mark of their own; the decoder takes the order from the
  // binary header.
  bin.binary_flag_direction_is_le = le;
  return bin;
}

// Returns the result unchecked so that tests can look at values and errors alike. The position
// matters only where line numbers are derived from it; elsewhere 0 will do.
SegyResult<TraceHeader> decode(const Bytes& bytes, const SegySettings& settings = {},
                               bool le = false, std::uint64_t position = 0) {
  return decode_trace_header(bytes, bin_for(le), settings, position);
}

class TraceHeaderOrders : public ::testing::TestWithParam<bool> {};

TEST_P(TraceHeaderOrders, DecodesFieldsAtTheirOffsets) {
  const bool le = GetParam();
  Bytes b(kTraceHeaderSize);
  // Fills the first seven 32-bit fields with -1 to -7. The subtraction is done in the unsigned
  // type of i and wraps, and the cast brings it back: i = 6 gives -7 at offset 24, the field
  // checked below as trace_no_in_ensemble.
  for (std::size_t i = 0; i < 7; ++i)
    put<std::int32_t>(b, 4 * i, static_cast<std::int32_t>(-1 - i), le);
  put<std::int16_t>(b, 28, 25, le);
  put<std::int32_t>(b, 52, 1234, le);
  put<std::int16_t>(b, 68, -10, le);
  put<std::int16_t>(b, 70, -100, le);
  put<std::int32_t>(b, 72, 250000, le);
  // 40000 here and 60000 at offset 114 exceed 32767, so a signed read would turn them negative.
  // The delay at offset 108 is signed and holds -7 to show the opposite case.
  put<std::uint16_t>(b, 96, 40000, le);
  put<std::int16_t>(b, 108, -7, le);
  put<std::uint16_t>(b, 114, 60000, le);
  put<std::uint16_t>(b, 116, 2000, le);
  put<std::int32_t>(b, 180, 11, le);
  put<std::int32_t>(b, 184, 12, le);
  put<std::int32_t>(b, 188, 13, le);
  put<std::int32_t>(b, 192, 14, le);
  put<std::int32_t>(b, 196, 15, le);
  put<std::int16_t>(b, 218, 1, le);
  put<std::int16_t>(b, 220, 2, le);
  put<std::int16_t>(b, 222, 3, le);
  // Fills the last eight of the 240 bytes. All eight values differ, so a swap done in two 32-bit
  // halves would be noticed.
  put<std::uint64_t>(b, 232, 0x0102030405060708ull, le);

  const auto h = decode(b, {}, le);
  ASSERT_TRUE(h.has_value()) << h.error().message();
  EXPECT_EQ(h->trace_sequence_on_line, -1);
  EXPECT_EQ(h->trace_no_in_ensemble, -7);
  EXPECT_EQ(h->trace_identification_code, TraceIdentifierCode::DepthDomainSeismic);
  EXPECT_EQ(h->receiver_datum_elevation, 1234);
  EXPECT_EQ(h->elevation_scalar, -10);
  EXPECT_EQ(h->coordinate_scalar, -100);
  EXPECT_EQ(h->source_x, 250000);  // the scalar is not applied here
  EXPECT_EQ(h->uphole_time_receiver, 40000);
  EXPECT_EQ(h->delay_recording_time, -7);
  EXPECT_EQ(h->no_samples, 60000);
  EXPECT_EQ(h->sample_interval, 2000);
  EXPECT_EQ(h->x_ensemble, 11);
  EXPECT_EQ(h->y_ensemble, 12);
  EXPECT_EQ(h->inline_no, 13);
  EXPECT_EQ(h->crossline_no, 14);
  EXPECT_EQ(h->shotpoint_no, 15);
  EXPECT_EQ(h->source_energy_direction, (std::array<std::int16_t, 3>{1, 2, 3}));
  EXPECT_EQ(h->header_name_bytes, 0x0102030405060708ull);
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, TraceHeaderOrders, ::testing::Bool());

TEST(TraceHeader, Int32CoordinatesAreExactOverTheWholeRange) {
  Bytes b(kTraceHeaderSize);
  put<std::int32_t>(b, 72, 2147483647, false);
  // 16777217 is 2^24 + 1, the smallest positive integer a 32-bit float cannot hold. If integer
  // coordinates passed through a float, it would come back as 16777216.
  put<std::int32_t>(b, 76, 16777217, false);
  put<std::int32_t>(b, 180, -2147483648, false);
  const auto h = decode(b);
  ASSERT_TRUE(h.has_value()) << h.error().message();
  EXPECT_EQ(h->source_x, 2147483647);
  EXPECT_EQ(h->source_y, 16777217);
  EXPECT_EQ(h->x_ensemble, -2147483648);
}

TEST(TraceHeader, FloatCoordinatesAreTruncatedAndRangeChecked) {
  SegySettings s;
  s.set_override_coordinate_format(SampleFormatCode::Float32);
  Bytes b(kTraceHeaderSize);
  // Conversion cuts towards zero, so -1234.7 gives -1234; rounding down would give -1235.
  put<float>(b, 180, 1234.7f, false);
  put<float>(b, 184, -1234.7f, false);
  auto h = decode(b, s);
  ASSERT_TRUE(h.has_value()) << h.error().message();
  EXPECT_EQ(h->x_ensemble, 1234);
  EXPECT_EQ(h->y_ensemble, -1234);

  put<float>(b, 184, 3.0e9f, false);
  h = decode(b, s);
  ASSERT_FALSE(h.has_value());
  EXPECT_EQ(h.error().message(), "Could not convert 3000000000 to Float32.");

  // The lower limit -2^31 is exactly a float and is accepted. The upper limit 2^31 - 1 is not: the
  // nearest floats are 2147483520 and 2147483648, and the latter is already out of range. A check
  // against 2147483647 converted to float would let it through.
  put<float>(b, 184, -2147483648.0f, false);
  EXPECT_EQ(decode(b, s)->y_ensemble, -2147483648);
  put<float>(b, 184, 2147483648.0f, false);
  EXPECT_FALSE(decode(b, s).has_value());
}

TEST(TraceHeader, IbmAndUnsignedCoordinates) {
  SegySettings s;
  s.set_override_coordinate_format(SampleFormatCode::IbmFloat32);
  Bytes b(kTraceHeaderSize);
  // The sign bit is set, the exponent 0x42 means 16 to the power 2, and the fraction 0x76A000
  // scaled by it is 0x76.A, or 118.625. Cutting towards zero leaves -118.
  put<std::uint32_t>(b, 180, 0xC276A000u, false);  // -118.625
  EXPECT_EQ(decode(b, s)->x_ensemble, -118);

  s.set_override_coordinate_format(SampleFormatCode::UInt32);
  // The largest value that still fits the signed coordinate field; 3000000000 fits the stored type
  // but not the field, so it fails instead of wrapping to a negative number.
  put<std::uint32_t>(b, 180, 2147483647u, false);
  EXPECT_EQ(decode(b, s)->x_ensemble, 2147483647);
  put<std::uint32_t>(b, 180, 3000000000u, false);
  EXPECT_EQ(decode(b, s).error().message(), "Could not convert 3000000000 to UInt32.");
}

TEST(TraceHeader, CoordinateFormatsThatCannotServeFail) {
  // A coordinate occupies four bytes, so 16-bit and 64-bit formats fail on width, while the other
  // two are refused with texts of their own. The header is all zeros because the format alone
  // causes the failure.
  const std::pair<SampleFormatCode, std::string> cases[] = {
      {SampleFormatCode::Int16, "could not convert slice to array"},
      {SampleFormatCode::Float64, "could not convert slice to array"},
      {SampleFormatCode::FixPoint32, "Bit conversion failed: FixPoint32 are obsolete."},
      {SampleFormatCode::Int24,
       "Bit conversion failed: Parsing of 24-bit integers is not implemented."},
  };
  for (const auto& [format, text] : cases) {
    SegySettings s;
    s.set_override_coordinate_format(format);
    EXPECT_EQ(decode(Bytes(kTraceHeaderSize), s).error().message(), text);
  }
}

TEST(TraceHeader, OverridesReplaceStoredValues) {
  Bytes b(kTraceHeaderSize);
  put<std::int16_t>(b, 70, 10, false);
  put<std::int16_t>(b, 28, 1, false);
  SegySettings s;
  s.set_override_coordinate_scaling(-100);
  s.set_override_trace_id_code(TraceIdentifierCode::Dead);
  const auto h = decode(b, s);
  EXPECT_EQ(h->coordinate_scalar, -100);
  EXPECT_EQ(h->trace_identification_code, TraceIdentifierCode::Dead);
}

TEST(TraceHeader, MovedBytePositionsReadFromElsewhere) {
  Bytes b(kTraceHeaderSize);
  put<std::int32_t>(b, 8, 77, false);
  // 236 is the last position at which a 32-bit value still fits in 240 bytes. The usual places,
  // 188 and 192, stay zero, so 77 and 88 prove the move.
  put<std::int32_t>(b, 236, 88, false);
  SegySettings s;
  s.set_inline_no_bidx(8);
  s.set_crossline_no_bidx(236);
  const auto h = decode(b, s);
  EXPECT_EQ(h->inline_no, 77);
  EXPECT_EQ(h->crossline_no, 88);
}

TEST(TraceHeader, DerivedLineNumbersDivideTheKey) {
  Bytes b(kTraceHeaderSize);
  put<std::int32_t>(b, 12, 250, false);
  SegySettings s;
  // Setting the x dimension turns on derived line numbers: the key divided by 100 is the inline
  // and the remainder the crossline, so 250 gives 2 and 50.
  s.set_override_dim_x(100);
  auto h = decode(b, s, false, 250);
  EXPECT_EQ(h->inline_no, 2);
  EXPECT_EQ(h->crossline_no, 50);

  s.set_order_trace_by(OrderTraceBy::TraceNo);
  // Position 7 would give 0 and 7, so getting 2 and 50 shows that the key is now the 250 stored at
  // byte 12.
  h = decode(b, s, false, 7);
  EXPECT_EQ(h->inline_no, 2);
  EXPECT_EQ(h->crossline_no, 50);

  // The division rounds down, not towards zero: -1 is -1 times 100 plus 99. Plain C++ division
  // would give 0 and -1, and a negative crossline.
  put<std::int32_t>(b, 12, -1, false);  // negative keys stay on the grid
  h = decode(b, s, false, 7);
  EXPECT_EQ(h->inline_no, -1);
  EXPECT_EQ(h->crossline_no, 99);
}

TEST(TraceHeader, UnnamedCodeListsHoldTheirInvalidCode) {
  struct Case {
    std::size_t offset;
    std::int16_t raw;
    // A pointer to member lets one loop check different fields of the decoded header.
    std::int16_t TraceHeader::*field;
    std::int16_t want;
  };
  // These fields are plain 16-bit numbers, and each list has its own number for an unknown code: 5
  // becomes 3 in data_use, while -1 becomes 5 in coordinate_units. A negative code is not always
  // unknown: trace_value_measurement_unit keeps -1 but turns -2 into 10.
  const Case cases[] = {
      {34, 2, &TraceHeader::data_use, 2},
      {34, 5, &TraceHeader::data_use, 3},
      {88, 4, &TraceHeader::coordinate_units, 4},
      {88, -1, &TraceHeader::coordinate_units, 5},
      {118, 9, &TraceHeader::gain_type, 4},
      {178, 3, &TraceHeader::over_travel, 3},
      {202, -1, &TraceHeader::trace_value_measurement_unit, -1},
      {202, -2, &TraceHeader::trace_value_measurement_unit, 10},
      {210, 9, &TraceHeader::transduction_units, 9},
      {216, -1, &TraceHeader::source_type_orientation, 10},
      {216, 9, &TraceHeader::source_type_orientation, 9},
      {230, 8, &TraceHeader::source_measurement_unit, 8},
      {230, 7, &TraceHeader::source_measurement_unit, 7},
  };
  for (const auto& c : cases) {
    Bytes b(kTraceHeaderSize);
    put<std::int16_t>(b, c.offset, c.raw, false);
    EXPECT_EQ((*decode(b)).*c.field, c.want) << c.offset << " " << c.raw;
  }
}

TEST(TraceHeader, WrongLengthFails) {
  EXPECT_EQ(decode(Bytes(239)).error().message(), "Trace header length should be 240 but is 239");
}

// ---- tape label

Bytes label_bytes(const std::string& block_size) {
  Bytes label = testing::ascii_bytes(std::string(kTapeLabelSize, ' '));
  const Bytes size = testing::ascii_bytes(block_size);
  // The block size field starts at byte 19 and is ten characters long. Callers pass exactly ten,
  // since a longer text would run into the next field at byte 29.
  std::copy(size.begin(), size.end(), label.begin() + 19);
  return label;
}

TEST(TapeLabel, ParsesTheMaximumBlockSize) {
  EXPECT_EQ(decode_tape_label(label_bytes("0000032768"))->max_block_size, 32768u);
  EXPECT_EQ(decode_tape_label(label_bytes("+000032768"))->max_block_size, 32768u);
  // The largest unsigned 32-bit value; one more is rejected in the next test.
  EXPECT_EQ(decode_tape_label(label_bytes("4294967295"))->max_block_size, 4294967295u);
}

TEST(TapeLabel, RejectsBlockSizesThatAreNotPlainDecimals) {
  // Blanks are not trimmed and a minus sign counts as a bad digit, although a leading plus is
  // accepted.
  const std::pair<Bytes, std::string> cases[] = {
      {label_bytes("     32768"), "Invalid header: invalid digit found in string"},
      {label_bytes("-000032768"), "Invalid header: invalid digit found in string"},
      {label_bytes("4294967296"), "Invalid header: number too large to fit in target type"},
      {[] {
         Bytes b = label_bytes("0000000000");
         // The index in the message counts from the start of the field: byte 21 less 19 is 2.
         b[21] = std::byte{0xFF};
         return b;
       }(),
       "invalid utf-8 sequence of 1 bytes from index 2"},
      {[] {
         Bytes b = label_bytes("0000000000");
         // 0xE2 opens a three-byte sequence, but byte 28 is the last of the field, so the sequence
         // is cut short rather than invalid.
         b[28] = std::byte{0xE2};
         return b;
       }(),
       "incomplete utf-8 byte sequence from index 9"},
  };
  for (const auto& [bytes, text] : cases) {
    const auto label = decode_tape_label(bytes);
    ASSERT_FALSE(label.has_value()) << text;
    EXPECT_EQ(label.error().message(), text);
  }
}

TEST(TapeLabel, JsonCutsFieldsAtNulAndReplacesInvalidBytes) {
  Bytes b = label_bytes("0000032768");
  const Bytes seq = testing::ascii_bytes("0001");
  std::copy(seq.begin(), seq.end(), b.begin());
  b[9] = std::byte{'R'};
  // The NUL ends the field, so the blanks after it are dropped and "R" remains. Fields without a
  // NUL keep their blanks.
  b[10] = std::byte{0};
  // 0xFF is not valid UTF-8 and turns into U+FFFD, the three bytes EF BF BD in the expected text.
  // In the block size the same byte is an error, but text fields are only shown. The quote and the
  // line feed set next check JSON escaping.
  b[29] = std::byte{0xFF};
  b[30] = std::byte{'"'};
  b[80] = std::byte{'\n'};
  const auto label = decode_tape_label(b);
  ASSERT_TRUE(label.has_value());
  EXPECT_EQ(label->to_json().value(),
            R"({"storage_unit_seq_no":"0001","segy_revision_no":"     ",)"
            R"("storage_unit_structure":"R","binding_number":"    ","max_block_size":32768,)"
            R"("producing_organisation_code":")"
            "\xEF\xBF\xBD"
            R"(\"        ")"
            R"(,"creation_date":"           ","serial_number":"            ",)"
            R"("external_label":"            ","recording_entity":"\n                       ",)"
            R"("extra":"              "})");
}

}  // namespace
}  // namespace segy
