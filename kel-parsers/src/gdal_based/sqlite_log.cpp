// The committed frames of an SQLite write-ahead log against its database's pages.
#include "kel_parsers/gdal_based/sqlite_log.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "kel_parsers/gdal_based/served_bytes.hpp"

namespace kel_parsers::gdal_based {
namespace {

// The log's header and frame headers, as SQLite's file format defines them; their numbers are
// big-endian.
constexpr std::uint32_t kLogMagic = 0x377f0682;
// Set in the magic when the checksums add big-endian words, clear for little-endian ones.
constexpr std::uint32_t kBigEndianChecksums = 1;
constexpr std::size_t kLogHeaderSize = 32;
constexpr std::size_t kLogPageSizeAt = 8;
constexpr std::size_t kSaltAt = 16;
constexpr std::size_t kSaltSize = 8;
constexpr std::size_t kHeaderChecksumAt = 24;
constexpr std::uint32_t kSmallestPage = 512;
constexpr std::uint32_t kLargestPage = 65536;
constexpr std::size_t kFrameHeaderSize = 24;
constexpr std::size_t kPageNumberAt = 0;
constexpr std::size_t kCommitSizeAt = 4;
// The frame header's checksum covers its page number and commit size.
constexpr std::size_t kFrameChecked = 8;
constexpr std::size_t kFrameSaltAt = 8;
constexpr std::size_t kFrameChecksumAt = 16;

// A 32-bit word of the log, in the order its magic number chose.
std::uint32_t word(std::span<const unsigned char> bytes, std::size_t at, bool big_endian) {
  return big_endian ? big_endian_number(bytes, at, 4) : little_endian_number(bytes, at, 4);
}

// SQLite's checksum of the log: two sums over pairs of 32-bit words, each carried into the next.
struct Checksum {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  bool operator==(const Checksum&) const = default;

  // `bytes` holds whole pairs of words, as every checked part of the log does.
  void add(std::span<const unsigned char> bytes, bool big_endian_words) {
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
      first += word(bytes, at, big_endian_words) + second;
      second += word(bytes, at + 4, big_endian_words) + first;
    }
  }
};

Checksum stored_checksum(std::span<const unsigned char> bytes, std::size_t at) {
  return {big_endian_number(bytes, at, 4), big_endian_number(bytes, at + 4, 4)};
}

}  // namespace

bool log_holds_changes_not_in(const confinement::ServedFile& log,
                              const confinement::ServedFile& database) {
  std::array<unsigned char, kLogHeaderSize> header{};
  if (!read_served_at(log, header, 0)) return false;
  const std::uint32_t magic = big_endian_number(header, 0, 4);
  const std::uint32_t page_size = big_endian_number(header, kLogPageSizeAt, 4);
  if ((magic & ~kBigEndianChecksums) != kLogMagic || page_size < kSmallestPage ||
      page_size > kLargestPage || !std::has_single_bit(page_size)) {
    return false;
  }
  const bool big_endian_words = (magic & kBigEndianChecksums) != 0;
  Checksum running;
  running.add(std::span(header).first(kHeaderChecksumAt), big_endian_words);
  if (running != stored_checksum(header, kHeaderChecksumAt)) return false;
  const auto salt = std::span(header).subspan(kSaltAt, kSaltSize);

  // Each page's newest image, by its offset in the log: of committed transactions, and of the
  // one still open.
  std::unordered_map<std::uint32_t, std::uint64_t> committed;
  std::unordered_map<std::uint32_t, std::uint64_t> open;
  // The database's size in pages after the last commit: pages beyond it are no longer part of it.
  std::uint32_t committed_pages = 0;
  std::vector<unsigned char> frame(kFrameHeaderSize + page_size);
  const auto frame_header = std::span(frame).first(kFrameHeaderSize);
  const auto page = std::span(frame).subspan(kFrameHeaderSize);
  for (std::uint64_t at = kLogHeaderSize; read_served_at(log, frame, at); at += frame.size()) {
    const std::uint32_t number = big_endian_number(frame_header, kPageNumberAt, 4);
    if (number == 0 || !std::ranges::equal(frame_header.subspan(kFrameSaltAt, kSaltSize), salt)) {
      break;
    }
    running.add(frame_header.first(kFrameChecked), big_endian_words);
    running.add(page, big_endian_words);
    if (running != stored_checksum(frame_header, kFrameChecksumAt)) break;
    open[number] = at + kFrameHeaderSize;
    if (const std::uint32_t pages = big_endian_number(frame_header, kCommitSizeAt, 4); pages != 0) {
      for (const auto& [number_open, offset] : open) committed[number_open] = offset;
      open.clear();
      committed_pages = pages;
    }
  }

  std::vector<unsigned char> logged(page_size);
  std::vector<unsigned char> held(page_size);
  for (const auto& [number, offset] : committed) {
    if (number > committed_pages) continue;
    const std::uint64_t at = std::uint64_t{number - 1} * page_size;
    if (!read_served_at(log, logged, offset) || !read_served_at(database, held, at) ||
        logged != held) {
      return true;
    }
  }
  return false;
}

}  // namespace kel_parsers::gdal_based
