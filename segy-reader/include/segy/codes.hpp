// The code enumerations of SEG-Y headers and settings, with their codes and names as data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace segy {

// Ties the numeric codes of SEG-Y headers, and of the trace-order setting, to variants and texts
// that can be used at compile time. The macro writes one CodeTable specialization per enumeration,
// and name, from_code and from_code_or_invalid are templates that search that table, so an
// enumeration, its entries and its signed flag must change together. Raw header bits go through
// from_code, which gives nothing for an unlisted code, or through from_code_or_invalid, which
// gives Invalid instead. Only bytes_per_sample works without the tables, by a switch on the sample
// format.
enum class SampleFormatCode : std::uint16_t {
  IbmFloat32 = 1,
  Int32 = 2,
  Int16 = 3,
  FixPoint32 = 4,
  Float32 = 5,
  Float64 = 6,
  Int24 = 7,
  Int8 = 8,
  Int64 = 9,
  UInt32 = 10,
  UInt16 = 11,
  UInt64 = 12,
  // Codes 13 and 14 have no variant, so from_code gives nothing for them. A check of the lowest
  // and highest code alone would let them through.
  UInt24 = 15,
  UInt8 = 16,
};

// Without an Invalid variant, from_code_or_invalid does not compile for this type. Callers have to
// deal with the empty result that from_code gives, for example, for raw code 2.
enum class FixedLengthTraces : std::uint16_t { No = 0, Yes = 1 };

// The underlying type is signed because Other is -1, and the table for this type sets its signed
// flag for the same reason. Invalid is one past the last real code, 9.
enum class TraceSortingCode : std::int16_t {
  Other = -1,
  Unknown = 0,
  AsRec = 1,
  CDPEnsemble = 2,
  SingleFoldContinuous = 3,
  HorizontalStack = 4,
  CommonSourcePoint = 5,
  CommonReceiverPoint = 6,
  CommonOffsetPoint = 7,
  CommonMidPoint = 8,
  CommonConversionPoint = 9,
  Invalid = 10,
};

// Invalid stands for any code the table lacks and is not itself a code to read from a header. Raw
// 5 and raw 77 both become Invalid, so the raw number cannot be recovered from the variant.
enum class SweepTypeCode : std::uint16_t {
  Unspecified = 0,
  Linear = 1,
  Parabolic = 2,
  Exponential = 3,
  Other = 4,
  Invalid = 5,
};

// Other is 3 here but 4 in SweepTypeCode, so a raw code must be converted with the enumeration of
// its own field.
enum class TaperType : std::uint16_t {
  Unspecified = 0,
  Linear = 1,
  Cosine2 = 2,
  Other = 3,
  Invalid = 4
};

// Zero means unspecified and No is 1, so the value must not be tested as if it were a boolean.
enum class CorrelatedDataTraces : std::uint16_t { Unspecified = 0, No = 1, Yes = 2, Invalid = 3 };

// Yes is 1 and No is 2 here, the reverse of CorrelatedDataTraces.
enum class BinaryGainRecovered : std::uint16_t { Unspecified = 0, Yes = 1, No = 2, Invalid = 3 };

// None, code 1, is a statement made by the header, while Unspecified, code 0, says nothing; the
// two must stay apart.
enum class AmplitudeRecoveryMethod : std::uint16_t {
  Unspecified = 0,
  None = 1,
  SphericalDivergence = 2,
  Agc = 3,
  Other = 4,
  Invalid = 5,
};

enum class MeasurementSystem : std::uint16_t { Unspecified = 0, Meters = 1, Feet = 2, Invalid = 3 };

enum class ImpulseSignalPolarity : std::uint16_t {
  Unspecified = 0,
  IncreasePressureMinus = 1,
  IncreasePressurePlus = 2,
  Invalid = 3,
};

// The codes do not follow the numbers in the names: From338 is 1 and From23 is 2.
enum class VibratoryPolarityCode : std::uint16_t {
  Unspecified = 0,
  From338 = 1,
  From23 = 2,
  From68 = 3,
  From113 = 4,
  From158 = 5,
  From203 = 6,
  From248 = 7,
  From293 = 8,
  Invalid = 9,
};

// Other sits in the middle at 3, with real codes after it, so it cannot serve as an upper bound.
enum class TimeBasisCode : std::uint16_t {
  Unspecified = 0,
  Local = 1,
  GreenwichGMT = 2,
  Other = 3,
  CoordinatedUTC = 4,
  GlobalGPS = 5,
  Invalid = 6,
};

// Signed like TraceSortingCode, again for Other at -1. The real codes run from -1 to 41 without a
// gap, so a new one would take 42 and Invalid would have to move up.
enum class TraceIdentifierCode : std::int16_t {
  Other = -1,
  Unknown = 0,
  TimeDomainSeismic = 1,
  Dead = 2,
  Dummy = 3,
  TimeBreak = 4,
  Uphole = 5,
  Sweep = 6,
  Timing = 7,
  Waterbreak = 8,
  NearFieldGunSig = 9,
  FarFieldGunSig = 10,
  SeismicPressureSensor = 11,
  MulticomponentVertical = 12,
  MulticomponentCrossLine = 13,
  MulticomponentInLine = 14,
  RotatedVertical = 15,
  RotatedTransverse = 16,
  RotatedRadial = 17,
  VibratorReactionMass = 18,
  VibratorBaseplate = 19,
  VibratorEstimatedGroundForce = 20,
  VibratorReference = 21,
  TimeVelocityPairs = 22,
  TimeDepthPairs = 23,
  DepthVelocityPairs = 24,
  DepthDomainSeismic = 25,
  GravityPotential = 26,
  EFVertical = 27,
  EFCrossLine = 28,
  EFInLine = 29,
  RotatedEFVertical = 30,
  RotatedEFTransverse = 31,
  RotatedEFRadial = 32,
  MFVertical = 33,
  MFCrossLine = 34,
  MFInLine = 35,
  RotatedMFVertical = 36,
  RotatedMFTransverse = 37,
  RotatedMFRadial = 38,
  RotatedSensorPitch = 39,
  RotatedSensorRoll = 40,
  RotatedSensorYaw = 41,
  Invalid = 42,
};

// The key from which line numbers are derived when the settings give the grid's first dimension.
enum class OrderTraceBy : std::uint8_t {
  // Codes start at 1, so a value-initialized OrderTraceBy is 0 and matches no variant.
  Default = 1,
  TraceSequenceOnLine = 2,
  TraceSequenceInFile = 3,
  FieldRecordNo = 4,
  TraceNo = 5,
  TraceNoInEnsemble = 6,
};

// Name tables: one entry per variant, in declaration order. The names double as JSON texts.
template <class E>
struct CodeTable;

// Each use passes the enumeration, whether its raw codes are signed, and the braced pairs. The
// preprocessor splits those pairs at their commas, and __VA_ARGS__ puts them back together
// unchanged. std::to_array counts the entries, but nothing checks that every variant is listed:
// one left out still compiles, then reads as "Invalid" in name and is never found by from_code. An
// enumeration with no table at all fails to compile when a lookup uses it, since the primary
// template has no definition.
#define SEGY_CODE_TABLE(Enum, Signed, ...)                               \
  template <>                                                            \
  struct CodeTable<Enum> {                                               \
    static constexpr bool kSigned = Signed;                              \
    static constexpr auto kEntries =                                     \
        std::to_array<std::pair<Enum, std::string_view>>({__VA_ARGS__}); \
  }

// No entry has the text "Invalid", so every format listed here can come out of from_code.
SEGY_CODE_TABLE(SampleFormatCode, false, {SampleFormatCode::IbmFloat32, "IbmFloat32"},
                {SampleFormatCode::Int32, "Int32"}, {SampleFormatCode::Int16, "Int16"},
                {SampleFormatCode::FixPoint32, "FixPoint32"},
                {SampleFormatCode::Float32, "Float32"}, {SampleFormatCode::Float64, "Float64"},
                {SampleFormatCode::Int24, "Int24"}, {SampleFormatCode::Int8, "Int8"},
                {SampleFormatCode::Int64, "Int64"}, {SampleFormatCode::UInt32, "UInt32"},
                {SampleFormatCode::UInt16, "UInt16"}, {SampleFormatCode::UInt64, "UInt64"},
                {SampleFormatCode::UInt24, "UInt24"}, {SampleFormatCode::UInt8, "UInt8"});
SEGY_CODE_TABLE(FixedLengthTraces, false, {FixedLengthTraces::No, "No"},
                {FixedLengthTraces::Yes, "Yes"});
// The flag is true so that the raw bits 0xFFFF are read as -1 and find Other.
SEGY_CODE_TABLE(TraceSortingCode, true, {TraceSortingCode::Other, "Other"},
                {TraceSortingCode::Unknown, "Unknown"}, {TraceSortingCode::AsRec, "AsRec"},
                {TraceSortingCode::CDPEnsemble, "CDPEnsemble"},
                {TraceSortingCode::SingleFoldContinuous, "SingleFoldContinuous"},
                {TraceSortingCode::HorizontalStack, "HorizontalStack"},
                {TraceSortingCode::CommonSourcePoint, "CommonSourcePoint"},
                {TraceSortingCode::CommonReceiverPoint, "CommonReceiverPoint"},
                {TraceSortingCode::CommonOffsetPoint, "CommonOffsetPoint"},
                {TraceSortingCode::CommonMidPoint, "CommonMidPoint"},
                {TraceSortingCode::CommonConversionPoint, "CommonConversionPoint"},
                {TraceSortingCode::Invalid, "Invalid"});
// Invalid is listed so that name finds it like any other variant; from_code leaves it out by its
// text.
SEGY_CODE_TABLE(SweepTypeCode, false, {SweepTypeCode::Unspecified, "Unspecified"},
                {SweepTypeCode::Linear, "Linear"}, {SweepTypeCode::Parabolic, "Parabolic"},
                {SweepTypeCode::Exponential, "Exponential"}, {SweepTypeCode::Other, "Other"},
                {SweepTypeCode::Invalid, "Invalid"});
SEGY_CODE_TABLE(TaperType, false, {TaperType::Unspecified, "Unspecified"},
                {TaperType::Linear, "Linear"}, {TaperType::Cosine2, "Cosine2"},
                {TaperType::Other, "Other"}, {TaperType::Invalid, "Invalid"});
SEGY_CODE_TABLE(CorrelatedDataTraces, false, {CorrelatedDataTraces::Unspecified, "Unspecified"},
                {CorrelatedDataTraces::No, "No"}, {CorrelatedDataTraces::Yes, "Yes"},
                {CorrelatedDataTraces::Invalid, "Invalid"});
SEGY_CODE_TABLE(BinaryGainRecovered, false, {BinaryGainRecovered::Unspecified, "Unspecified"},
                {BinaryGainRecovered::Yes, "Yes"}, {BinaryGainRecovered::No, "No"},
                {BinaryGainRecovered::Invalid, "Invalid"});
SEGY_CODE_TABLE(AmplitudeRecoveryMethod, false,
                {AmplitudeRecoveryMethod::Unspecified, "Unspecified"},
                {AmplitudeRecoveryMethod::None, "None"},
                {AmplitudeRecoveryMethod::SphericalDivergence, "SphericalDivergence"},
                {AmplitudeRecoveryMethod::Agc, "Agc"}, {AmplitudeRecoveryMethod::Other, "Other"},
                {AmplitudeRecoveryMethod::Invalid, "Invalid"});
SEGY_CODE_TABLE(MeasurementSystem, false, {MeasurementSystem::Unspecified, "Unspecified"},
                {MeasurementSystem::Meters, "Meters"}, {MeasurementSystem::Feet, "Feet"},
                {MeasurementSystem::Invalid, "Invalid"});
SEGY_CODE_TABLE(ImpulseSignalPolarity, false, {ImpulseSignalPolarity::Unspecified, "Unspecified"},
                {ImpulseSignalPolarity::IncreasePressureMinus, "IncreasePressureMinus"},
                {ImpulseSignalPolarity::IncreasePressurePlus, "IncreasePressurePlus"},
                {ImpulseSignalPolarity::Invalid, "Invalid"});
SEGY_CODE_TABLE(
    VibratoryPolarityCode, false, {VibratoryPolarityCode::Unspecified, "Unspecified"},
    {VibratoryPolarityCode::From338, "From338"}, {VibratoryPolarityCode::From23, "From23"},
    {VibratoryPolarityCode::From68, "From68"}, {VibratoryPolarityCode::From113, "From113"},
    {VibratoryPolarityCode::From158, "From158"}, {VibratoryPolarityCode::From203, "From203"},
    {VibratoryPolarityCode::From248, "From248"}, {VibratoryPolarityCode::From293, "From293"},
    {VibratoryPolarityCode::Invalid, "Invalid"});
SEGY_CODE_TABLE(TimeBasisCode, false, {TimeBasisCode::Unspecified, "Unspecified"},
                {TimeBasisCode::Local, "Local"}, {TimeBasisCode::GreenwichGMT, "GreenwichGMT"},
                {TimeBasisCode::Other, "Other"}, {TimeBasisCode::CoordinatedUTC, "CoordinatedUTC"},
                {TimeBasisCode::GlobalGPS, "GlobalGPS"}, {TimeBasisCode::Invalid, "Invalid"});
// With the flag at false, raw 0xFFFF would be compared as 65535 and Other could never be found.
SEGY_CODE_TABLE(TraceIdentifierCode, true, {TraceIdentifierCode::Other, "Other"},
                {TraceIdentifierCode::Unknown, "Unknown"},
                {TraceIdentifierCode::TimeDomainSeismic, "TimeDomainSeismic"},
                {TraceIdentifierCode::Dead, "Dead"}, {TraceIdentifierCode::Dummy, "Dummy"},
                {TraceIdentifierCode::TimeBreak, "TimeBreak"},
                {TraceIdentifierCode::Uphole, "Uphole"}, {TraceIdentifierCode::Sweep, "Sweep"},
                {TraceIdentifierCode::Timing, "Timing"},
                {TraceIdentifierCode::Waterbreak, "Waterbreak"},
                {TraceIdentifierCode::NearFieldGunSig, "NearFieldGunSig"},
                {TraceIdentifierCode::FarFieldGunSig, "FarFieldGunSig"},
                {TraceIdentifierCode::SeismicPressureSensor, "SeismicPressureSensor"},
                {TraceIdentifierCode::MulticomponentVertical, "MulticomponentVertical"},
                {TraceIdentifierCode::MulticomponentCrossLine, "MulticomponentCrossLine"},
                {TraceIdentifierCode::MulticomponentInLine, "MulticomponentInLine"},
                {TraceIdentifierCode::RotatedVertical, "RotatedVertical"},
                {TraceIdentifierCode::RotatedTransverse, "RotatedTransverse"},
                {TraceIdentifierCode::RotatedRadial, "RotatedRadial"},
                {TraceIdentifierCode::VibratorReactionMass, "VibratorReactionMass"},
                {TraceIdentifierCode::VibratorBaseplate, "VibratorBaseplate"},
                {TraceIdentifierCode::VibratorEstimatedGroundForce, "VibratorEstimatedGroundForce"},
                {TraceIdentifierCode::VibratorReference, "VibratorReference"},
                {TraceIdentifierCode::TimeVelocityPairs, "TimeVelocityPairs"},
                {TraceIdentifierCode::TimeDepthPairs, "TimeDepthPairs"},
                {TraceIdentifierCode::DepthVelocityPairs, "DepthVelocityPairs"},
                {TraceIdentifierCode::DepthDomainSeismic, "DepthDomainSeismic"},
                {TraceIdentifierCode::GravityPotential, "GravityPotential"},
                {TraceIdentifierCode::EFVertical, "EFVertical"},
                {TraceIdentifierCode::EFCrossLine, "EFCrossLine"},
                {TraceIdentifierCode::EFInLine, "EFInLine"},
                {TraceIdentifierCode::RotatedEFVertical, "RotatedEFVertical"},
                {TraceIdentifierCode::RotatedEFTransverse, "RotatedEFTransverse"},
                {TraceIdentifierCode::RotatedEFRadial, "RotatedEFRadial"},
                {TraceIdentifierCode::MFVertical, "MFVertical"},
                {TraceIdentifierCode::MFCrossLine, "MFCrossLine"},
                {TraceIdentifierCode::MFInLine, "MFInLine"},
                {TraceIdentifierCode::RotatedMFVertical, "RotatedMFVertical"},
                {TraceIdentifierCode::RotatedMFTransverse, "RotatedMFTransverse"},
                {TraceIdentifierCode::RotatedMFRadial, "RotatedMFRadial"},
                {TraceIdentifierCode::RotatedSensorPitch, "RotatedSensorPitch"},
                {TraceIdentifierCode::RotatedSensorRoll, "RotatedSensorRoll"},
                {TraceIdentifierCode::RotatedSensorYaw, "RotatedSensorYaw"},
                {TraceIdentifierCode::Invalid, "Invalid"});
// The variants take one byte, but from_code compares them as int, so raw 257 is not cut down to 1
// and mistaken for Default.
SEGY_CODE_TABLE(OrderTraceBy, false, {OrderTraceBy::Default, "Default"},
                {OrderTraceBy::TraceSequenceOnLine, "TraceSequenceOnLine"},
                {OrderTraceBy::TraceSequenceInFile, "TraceSequenceInFile"},
                {OrderTraceBy::FieldRecordNo, "FieldRecordNo"}, {OrderTraceBy::TraceNo, "TraceNo"},
                {OrderTraceBy::TraceNoInEnsemble, "TraceNoInEnsemble"});

#undef SEGY_CODE_TABLE

// The variant name, which is also the JSON text.
template <class E>
constexpr std::string_view name(E value) {
  // A linear search is enough for tables this short, the longest having 44 entries. The view that
  // is returned points to a string literal and so stays valid for the whole run.
  for (const auto& [variant, text] : CodeTable<E>::kEntries) {
    if (variant == value) return text;
  }
  // Reached for a value that was cast from an unlisted number, even in enumerations that have no
  // Invalid variant: FixedLengthTraces cast from 2 gives this text. The result therefore does not
  // prove that such a variant exists.
  return "Invalid";
}

// The variant of a raw 16-bit header code, or nothing when the code lies outside the table.
// Enumerations that list -1 take the raw bits as signed.
template <class E>
constexpr std::optional<E> from_code(std::uint16_t raw) {
  // The bits are widened to int in both cases, which leaves room for -1 as well as 65535. Raw
  // 0xFFFF becomes -1 for TraceSortingCode and 65535 for SweepTypeCode, where it matches nothing.
  const int value = CodeTable<E>::kSigned ? static_cast<int>(static_cast<std::int16_t>(raw))
                                          : static_cast<int>(raw);
  for (const auto& [variant, text] : CodeTable<E>::kEntries) {
    // The number alone is not enough, because Invalid has one too: raw 5 equals
    // SweepTypeCode::Invalid but must count as unlisted. The test goes by text rather than by
    // E::Invalid, which would not compile for enumerations without that variant. A real code must
    // therefore never be given the text "Invalid".
    if (static_cast<int>(variant) == value && text != "Invalid") return variant;
  }
  return std::nullopt;
}

// For the lenient enumerations: codes outside the table become `Invalid`.
template <class E>
constexpr E from_code_or_invalid(std::uint16_t raw) {
  // Naming E::Invalid limits this to enumerations that have it, so SampleFormatCode,
  // FixedLengthTraces and OrderTraceBy can use only from_code.
  return from_code<E>(raw).value_or(E::Invalid);
}

// Bytes one sample of the format takes in a trace.
constexpr std::size_t bytes_per_sample(SampleFormatCode format) {
  switch (format) {
    case SampleFormatCode::Int16:
    case SampleFormatCode::UInt16:
      return 2;
    case SampleFormatCode::Int24:
    case SampleFormatCode::UInt24:
      // Three bytes packed, not the four of the integer type that would hold the value: 1000
      // samples take 3000 bytes in the trace.
      return 3;
    case SampleFormatCode::Float64:
    case SampleFormatCode::Int64:
    case SampleFormatCode::UInt64:
      return 8;
    case SampleFormatCode::Int8:
    case SampleFormatCode::UInt8:
      return 1;
    // Covers IbmFloat32, Int32, FixPoint32, Float32 and UInt32, and also any number that is no
    // variant. A new format of another width needs a case above, or it silently counts as four
    // bytes and the sizes computed from it come out wrong.
    default:
      return 4;
  }
}

}  // namespace segy
