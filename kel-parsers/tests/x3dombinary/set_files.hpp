// X3DOM binary files written by the tests: runs of little-endian 32-bit words.
#pragma once

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kel_parsers::x3dombinary::testing {

// Builds file contents for the tests: shifting out the lowest byte first makes the bytes the same
// on any host, and floats go through their bit patterns to the same path.
inline std::string words(const std::vector<std::uint32_t>& values) {
  std::string out;
  for (const std::uint32_t value : values) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
  }
  return out;
}

inline std::string floats(const std::vector<float>& values) {
  std::vector<std::uint32_t> bits;
  for (const float value : values) bits.push_back(std::bit_cast<std::uint32_t>(value));
  return words(bits);
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are flushed before a
  // reader opens the file.
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace kel_parsers::x3dombinary::testing
