// Sample decoders: IBM floats against an exact reference, and every format in both orders.
#include "segy/samples.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "segy_writer.hpp"

namespace segy {
namespace {

// The IBM value computed in long double (exact for every IBM word), rounded once to float.
float ibm_reference(std::uint32_t word) {
  // The low 24 bits are the fraction, read here as an integer; the extra -24 in the scaling below
  // puts the point back in front of it. For 0x42640000 the fraction is 6553600 and the exponent
  // 66, so the value is 6553600 × 2^(8 - 24) = 100.
  const long double fraction = word & 0x00FF'FFFFu;
  const int exponent = static_cast<int>((word >> 24) & 0x7F);
  long double value = std::ldexp(fraction, 4 * (exponent - 64) - 24);
  if (word & 0x8000'0000u) value = -value;
  // The step through double loses nothing: 24 significant bits and exponents down to 2^-280 fit a
  // double, so the rounding happens in the cast to float.
  return static_cast<float>(static_cast<double>(value));
}

// Compares bit patterns rather than values, because 0.0f == -0.0f would hide a lost sign. A failed
// ASSERT leaves this helper but not the loop that called it.
void expect_same_bits(std::uint32_t word) {
  const float got = ibm_to_float(word);
  const float want = ibm_reference(word);
  ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want))
      << std::hex << "word " << word << " gave " << got << " want " << want;
}

TEST(IbmFloat, DecodesTheStandardExamples) {
  EXPECT_EQ(ibm_to_float(0x42640000u), 100.0f);
  EXPECT_EQ(ibm_to_float(0xC276A000u), -118.625f);
  // The fraction 0x76A000 with exponent 0x42 is 0x76.A0, which is 118 + 10/16 = 118.625.
  EXPECT_EQ(ibm_to_double(0xC276A000u), -118.625);
}

TEST(IbmFloat, MatchesTheExactReferenceOverRandomWords) {
  // The seed is fixed and the output of mt19937 is set by the standard, so a failing word turns up
  // again on the next run.
  std::mt19937 rng(20240611);
  for (int i = 0; i < 2'000'000; ++i) expect_same_bits(static_cast<std::uint32_t>(rng()));
}

TEST(IbmFloat, MatchesTheExactReferenceAtEveryExponent) {
  // These fractions include ones with leading zero hex digits, such as 0x00000F. IBM words need
  // not be normalised, so the decoder has to shift by a varying number of bits.
  const std::uint32_t fractions[] = {0x000001, 0x00000F, 0x000010, 0x000011, 0x0FFFFF,
                                     0x100000, 0x7FFFFF, 0x800000, 0x800001, 0xFFFFFF,
                                     0x123456, 0x000180, 0x000080, 0x000100, 0x000300};
  for (std::uint32_t sign = 0; sign < 2; ++sign) {
    for (std::uint32_t exponent = 0; exponent < 128; ++exponent) {
      for (const std::uint32_t fraction : fractions) {
        expect_same_bits((sign << 31) | (exponent << 24) | fraction);
      }
    }
  }
}

TEST(IbmFloat, ZeroFractionIsSignedZeroWhateverTheExponent) {
  for (std::uint32_t exponent = 0; exponent < 128; ++exponent) {
    // Shifting the exponent alone leaves the sign bit and the fraction clear. The comparison is on
    // bits, so a negative zero would fail here.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(ibm_to_float(exponent << 24)), 0u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(ibm_to_float(0x8000'0000u | (exponent << 24))),
              0x8000'0000u);
  }
}

TEST(IbmFloat, OverflowsToInfinityAndUnderflowsThroughSubnormals) {
  // This word is just under 16^63 = 2^252, far above the largest float, which is just under 2^128.
  EXPECT_EQ(ibm_to_float(0x7FFFFFFFu), std::numeric_limits<float>::infinity());
  EXPECT_EQ(ibm_to_float(0xFFFFFFFFu), -std::numeric_limits<float>::infinity());
  // 16^-64 × 0.5 = 2^-257: far below the smallest subnormal.
  EXPECT_EQ(ibm_to_float(0x00800000u), 0.0f);
  // 2^11 × 2^-24 × 16^-33 = 2^-145, below the smallest normal single.
  const std::uint32_t tiny = (31u << 24) | 0x000800u;
  // 2^-145 is 16 times the smallest subnormal, 2^-149, so it is held exactly and can be compared
  // for equality.
  EXPECT_EQ(ibm_to_float(tiny), std::ldexp(1.0f, -145));
  EXPECT_EQ(std::fpclassify(ibm_to_float(tiny)), FP_SUBNORMAL);
}

// Words at every sign and exponent with the fractions where rounding and normalising change:
// zeros of either sign, single bits, ties and near-ties of the subnormal range, all ones; and
// the words that read as IEEE infinities and NaNs.
std::vector<std::uint32_t> edge_words() {
  std::vector<std::uint32_t> fractions = {0, 1, 2, 3, 0xFFFFFF, 0x800001, 0x123456};
  // The fraction has 24 bits, so j ends at 23. For j = 8 the four entries are 0x100, 0xFF, 0x180
  // and 0x181: a single bit, all ones below it, one and a half times the bit, and just above that.
  // Small j repeat some values, which costs time but changes no result.
  for (std::uint32_t j = 1; j < 24; ++j) {
    const std::uint32_t bit = 1u << j;
    fractions.insert(fractions.end(), {bit, bit - 1, bit | (bit >> 1), bit | (bit >> 1) | 1});
  }
  std::vector<std::uint32_t> words = {0x7F800000u, 0xFF800000u, 0x7F800001u, 0x7FC00000u,
                                      0x7FFFFFFFu, 0xFFFFFFFFu, 0xFFC00001u};
  for (std::uint32_t sign = 0; sign < 2; ++sign) {
    for (std::uint32_t exponent = 0; exponent < 128; ++exponent) {
      for (const std::uint32_t fraction : fractions) {
        words.push_back((sign << 31) | (exponent << 24) | fraction);
      }
    }
  }
  return words;
}

// Runs of consecutive samples take a path of their own (blocks the compiler vectorises, then a
// tail): run lengths around the block size, in both byte orders, must give what one word at a
// time gives, bit for bit.
TEST(SampleDecoder, RunsDecodeEdgeWordsBitForBitAsTheReferenceDoes) {
  const std::vector<std::uint32_t> words = edge_words();
  struct Format {
    SampleFormatCode code;
    // A plain function pointer takes both ibm_reference and the lambda below, as long as the
    // lambda captures nothing.
    float (*reference)(std::uint32_t);
  };
  const Format formats[] = {
      {SampleFormatCode::IbmFloat32, ibm_reference},
      {SampleFormatCode::Float32, [](std::uint32_t w) { return std::bit_cast<float>(w); }},
  };
  for (const Format& format : formats) {
    for (const bool le : {false, true}) {
      SCOPED_TRACE(std::string(name(format.code)) + (le ? " little-endian" : " big-endian"));
      const auto decoder = SampleDecoder::choose(format.code, le);
      ASSERT_TRUE(decoder.has_value());
      // 15, 16 and 17 fall on either side of a block of 16, 1 is a tail by itself, and 100 is six
      // such blocks with 4 samples left over.
      for (const std::size_t run : {1u, 15u, 16u, 17u, 100u}) {
        for (std::size_t first = 0; first < words.size(); first += run) {
          // The last run is cut to the words that remain. The list holds 25351 words, so runs of
          // 16 end with one of 7.
          const std::size_t count = std::min(run, words.size() - first);
          // The buffer is exactly as long as the run, so a decoder that loads a whole block for
          // the tail would read past its end.
          testing::Bytes bytes(4 * count);
          for (std::size_t i = 0; i < count; ++i) {
            testing::put<std::uint32_t>(bytes, 4 * i, words[first + i], le);
          }
          std::vector<float> out(count);
          decoder->decode_strided(bytes.data(), count, 1, out.data());
          for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t word = words[first + i];
            // Bits are compared because some Float32 words are NaNs, and a NaN is unequal even to
            // itself.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[i]),
                      std::bit_cast<std::uint32_t>(format.reference(word)))
                << std::hex << "word " << word << " in a run of " << std::dec << run;
          }
        }
      }
    }
  }
}

// The value is what the writer is given and expected is what the decoder returns. The two differ
// where a float cannot hold the stored number.
struct FormatCase {
  SampleFormatCode format;
  double value;
  float expected;
};

class SampleDecoderFormats : public ::testing::TestWithParam<std::tuple<FormatCase, bool>> {};

// Takes one value through encode_sample and back through the decoder for the same format and byte
// order. The width is checked against bytes_per_sample because the encoder sizes its output by
// that function.
TEST_P(SampleDecoderFormats, DecodesWhatTheWriterStored) {
  const auto& [c, le] = GetParam();
  const auto decoder = SampleDecoder::choose(c.format, le);
  ASSERT_TRUE(decoder.has_value());
  EXPECT_EQ(decoder->width(), bytes_per_sample(c.format));
  const auto bytes = testing::encode_sample(c.value, c.format, le);
  const auto value = decoder->decode(bytes);
  ASSERT_TRUE(value.has_value()) << value.error().message();
  EXPECT_EQ(*value, c.expected);
}

// Combines 12 cases with both byte orders into 24 tests. Several cases need rounding: 4294967295
// takes 32 significant bits, so it becomes 2^32 as a float. The UInt64 value is 2^64 - 2048, the
// largest double below 2^64, so the writer's cast stays in range while the float result rounds up
// to 2^64.
INSTANTIATE_TEST_SUITE_P(
    EveryFormat, SampleDecoderFormats,
    ::testing::Combine(
        ::testing::Values(
            FormatCase{SampleFormatCode::IbmFloat32, -118.625, -118.625f},
            FormatCase{SampleFormatCode::Int32, -2147483647.0, -2147483648.0f},
            FormatCase{SampleFormatCode::Int32, 16777217.0, 16777216.0f},
            FormatCase{SampleFormatCode::Int16, -32768.0, -32768.0f},
            FormatCase{SampleFormatCode::Float32, 1234.5, 1234.5f},
            FormatCase{SampleFormatCode::Float64, 0.1, 0.1f},
            FormatCase{SampleFormatCode::Int8, -128.0, -128.0f},
            FormatCase{SampleFormatCode::Int64, -4611686018427387904.0, -4611686018427387904.0f},
            FormatCase{SampleFormatCode::UInt32, 4294967295.0, 4294967296.0f},
            FormatCase{SampleFormatCode::UInt16, 65535.0, 65535.0f},
            FormatCase{SampleFormatCode::UInt64, 18446744073709549568.0, 18446744073709551616.0f},
            FormatCase{SampleFormatCode::UInt8, 255.0, 255.0f}),
        ::testing::Bool()));

TEST(SampleDecoder, IbmFollowsTheFileByteOrder) {
  // The bytes are spelled out by hand, so this test does not depend on the writer's own byte
  // swapping.
  const testing::Bytes big = {std::byte{0x42}, std::byte{0x64}, std::byte{0}, std::byte{0}};
  const testing::Bytes little = {std::byte{0}, std::byte{0}, std::byte{0x64}, std::byte{0x42}};
  EXPECT_EQ(*SampleDecoder::choose(SampleFormatCode::IbmFloat32, false)->decode(big), 100.0f);
  EXPECT_EQ(*SampleDecoder::choose(SampleFormatCode::IbmFloat32, true)->decode(little), 100.0f);
}

TEST(SampleDecoder, RoundsLargeIntegersToNearestEven) {
  // 2^24 + 1 lies halfway between two floats and goes to the even one; + 3 goes up.
  const auto decoder = *SampleDecoder::choose(SampleFormatCode::Int32, false);
  EXPECT_EQ(*decoder.decode(testing::encode_sample(16777217, SampleFormatCode::Int32, false)),
            16777216.0f);
  // Floats between 2^24 and 2^25 are 2 apart, so 16777219 lies halfway between 16777218 and
  // 16777220; the latter has the even significand.
  EXPECT_EQ(*decoder.decode(testing::encode_sample(16777219, SampleFormatCode::Int32, false)),
            16777220.0f);
}

TEST(SampleDecoder, ARunOfTheWrongLengthFails) {
  const auto decoder = *SampleDecoder::choose(SampleFormatCode::Float32, false);
  // A Float32 sample takes 4 bytes, so 3 are one too few. The failure comes back as an error value
  // from decode, after choose has succeeded.
  const testing::Bytes three(3);
  const auto result = decoder.decode(three);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "could not convert slice to array");
}

TEST(SampleDecoder, FormatsWithoutDecoderFailWithTheirTexts) {
  const std::pair<SampleFormatCode, std::string> cases[] = {
      {SampleFormatCode::FixPoint32, "Bit conversion failed: FixPoint32 are obsolete."},
      {SampleFormatCode::Int24,
       "Bit conversion failed: Parsing of 24-bit integers is not implemented."},
      {SampleFormatCode::UInt24,
       "Bit conversion failed: Parsing of 24-bit integers is not implemented."},
  };
  for (const auto& [format, text] : cases) {
    // The refusal comes from choose, before any bytes are seen, so a caller learns about an
    // undecodable format without reading samples.
    const auto decoder = SampleDecoder::choose(format, false);
    ASSERT_FALSE(decoder.has_value());
    EXPECT_EQ(decoder.error().message(), text);
  }
}

TEST(SampleDecoder, DecodesEveryStepThSample) {
  testing::Bytes bytes;
  for (int k = 0; k < 10; ++k) {
    const auto sample = testing::encode_sample(k, SampleFormatCode::Int16, true);
    bytes.insert(bytes.end(), sample.begin(), sample.end());
  }
  // The count passed below is the 10 samples spanned, not the number written. With a step of 3 the
  // samples taken are 0, 3, 6 and 9, so the output needs 10 / 3 rounded up, which is 4.
  std::vector<float> out(4);
  SampleDecoder::choose(SampleFormatCode::Int16, true)
      ->decode_strided(bytes.data(), 10, 3, out.data());
  EXPECT_EQ(out, (std::vector<float>{0, 3, 6, 9}));
}

}  // namespace
}  // namespace segy
