// Textual headers: ASCII or EBCDIC detection, cutting and 80-character lines.
#include "segy/text_header.hpp"

#include <gtest/gtest.h>

#include <set>

#include "segy_writer.hpp"

namespace segy {
namespace {

using testing::Bytes;

// Checks the path from a raw 3200-byte block to text and on to 80-character lines:
// decode_text_header picks the encoding and handles NUL bytes, then split_text_lines cuts what it
// returned. Blocks come from this helper, from plain byte vectors or from the start of a written
// file. The resize brings the text to exactly kTextHeaderSize, filling with `pad` and cutting a
// longer text.
Bytes block_of(const std::string& text, char pad = ' ') {
  std::string padded = text;
  padded.resize(kTextHeaderSize, pad);
  return testing::ascii_bytes(padded);
}

// 256 inputs giving 256 different bytes leave 0 for input 0 alone, so a NUL after translation can
// come only from a NUL in the block.
TEST(TextHeader, EbcdicTableIsAPermutationWithOnlyNulOnNul) {
  std::set<std::uint8_t> seen;
  for (int b = 0; b < 256; ++b) {
    const std::uint8_t mapped = ebcdic_to_latin1(static_cast<std::uint8_t>(b));
    seen.insert(mapped);
    if (b != 0) {
      EXPECT_NE(mapped, 0);
    }
  }
  EXPECT_EQ(seen.size(), 256u);
  // Since no two bytes share a result, only 0x15 can become a line feed, and 0x25 has to map
  // elsewhere.
  EXPECT_EQ(ebcdic_to_latin1(0x15), 0x0A);
  EXPECT_EQ(ebcdic_to_latin1(0x25), 0x92);
  EXPECT_EQ(ebcdic_to_latin1(0xC3), 'C');
  EXPECT_TRUE(counts_as_letter_c(0x43));
  EXPECT_TRUE(counts_as_letter_c(0xC3));
  EXPECT_FALSE(counts_as_letter_c(0x40));
}

TEST(TextHeader, PrintableAsciiComesOutUnchangedAsFortyLines) {
  std::string text;
  for (int i = 0; i < 3200; ++i) text += static_cast<char>(0x20 + i % 95);
  const std::string decoded = decode_text_header(testing::ascii_bytes(text));
  EXPECT_EQ(decoded, text);
  const auto lines = split_text_lines(decoded);
  ASSERT_EQ(lines.size(), 40u);
  EXPECT_EQ(lines[1], text.substr(80, 80));
}

TEST(TextHeader, EbcdicIsTranslatedAndCutAtNul) {
  testing::FileSpec file_layout;
  file_layout.text_encoding = testing::TextEncoding::Ebcdic;
  file_layout.text_header = "C 1 CLIENT: KEL 2024";
  Bytes file = testing::write_segy(file_layout);
  Bytes block(file.begin(), file.begin() + kTextHeaderSize);
  EXPECT_EQ(decode_text_header(block), "C 1 CLIENT: KEL 2024" + std::string(3180, ' '));
  // Index 6 is the "I" of CLIENT, so six characters remain and the padding after them is lost too.
  block[6] = std::byte{0};
  EXPECT_EQ(decode_text_header(block), "C 1 CL");
}

TEST(TextHeader, EbcdicLettersOutsideAsciiBecomeReplacementCharacters) {
  Bytes block(kTextHeaderSize, std::byte{0x40});
  block[0] = std::byte{0xC3};
  block[1] = std::byte{0x41};  // non-breaking space in Latin-1, a lone byte in UTF-8
  const std::string decoded = decode_text_header(block);
  EXPECT_EQ(decoded.substr(0, 5), "C\xEF\xBF\xBD ");
  const auto lines = split_text_lines(decoded);
  ASSERT_EQ(lines.size(), 40u);  // counted in characters, not bytes
  // 79 one-byte characters and one replacement character of three bytes: 79 + 3 = 82.
  EXPECT_EQ(lines[0].size(), 82u);
}

TEST(TextHeader, AsciiWithLineBreaksStaysAscii) {
  std::string text;
  for (int line = 1; line <= 40; ++line) {
    std::string card = "C" + std::to_string(line) + " SURVEY";
    // 78 characters and the two of the line break make 80, so the breaks count towards the line
    // width and card 3 starts at 2 × 80 = 160.
    card.resize(78, ' ');
    text += card + "\r\n";
  }
  const std::string decoded = decode_text_header(testing::ascii_bytes(text));
  EXPECT_EQ(decoded, text);
  EXPECT_EQ(split_text_lines(decoded)[2].substr(0, 9), "C3 SURVEY");
}

TEST(TextHeader, AsciiWithNulPaddingStaysAsciiAndKeepsEveryCard) {
  // NULs at the end are dropped, but those between cards turn into spaces, unlike in EBCDIC, where
  // the first NUL ends the text. The last card therefore stays unpadded.
  EXPECT_EQ(decode_text_header(block_of("C 1 FIRST CARD", '\0')), "C 1 FIRST CARD");

  std::string text;
  for (const char* card : {"C 1 FIRST", "C 2 SECOND"}) {
    std::string padded = card;
    padded.resize(80, '\0');
    text += padded;
  }
  const std::string decoded = decode_text_header(block_of(text, '\0'));
  const auto lines = split_text_lines(decoded);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "C 1 FIRST" + std::string(71, ' '));
  EXPECT_EQ(lines[1], "C 2 SECOND");
}

TEST(TextHeader, EmptyTextHasNoLines) {
  EXPECT_TRUE(split_text_lines(decode_text_header(Bytes(kTextHeaderSize))).empty());
}

}  // namespace
}  // namespace segy
