// Every part reader, the text converters and the Zstandard and deflate decoders on the same input:
// none may crash, hang or touch memory it does not own, whatever the bytes.
#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "kel_parsers/resqml/content_type.hpp"
#include "kel_parsers/resqml/deflate_stream.hpp"
#include "kel_parsers/resqml/deserialize.hpp"
#include "kel_parsers/resqml/relationship_id.hpp"
#include "kel_parsers/resqml/uuid.hpp"
#include "kel_parsers/resqml/zstd_stream.hpp"

using namespace kel_parsers::resqml;

namespace {

// Data that does not open with a frame's magic number (a Zstandard or a skippable frame) is
// refused at the decoder's first look; setting the decoder and its buffers up for it would be
// most of a run.
bool starts_zstd_frame(std::string_view bytes) {
  if (bytes.size() < 4) return false;
  std::uint32_t magic = 0;
  for (int i = 3; i >= 0; --i) magic = magic << 8 | static_cast<std::uint8_t>(bytes[i]);
  return magic == ZSTD_MAGICNUMBER ||
         (magic & ZSTD_MAGIC_SKIPPABLE_MASK) == ZSTD_MAGIC_SKIPPABLE_START;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view part(reinterpret_cast<const char*>(data), size);
  (void)deserialize_content_types(part);
  (void)deserialize_relationships(part);
  (void)deserialize_epc_external_part_reference(part);
  (void)deserialize_ijk_grid_representation(part);
  (void)deserialize_categorical_property(part);
  (void)deserialize_continuous_property(part);
  (void)deserialize_discrete_property(part);
  (void)deserialize_property_kind(part);
  (void)deserialize_string_table_lookup(part);
  (void)deserialize_local_time_3d_crs(part);
  (void)deserialize_local_depth_3d_crs(part);
  (void)deserialize_interpretation(part);
  (void)deserialize_genetic_boundary_feature(part);
  (void)deserialize_tectonic_boundary_feature(part);
  (void)deserialize_organization_feature(part);
  (void)deserialize_grid_connection_set_representation(part);
  (void)deserialize_sub_representation(part);
  (void)summarize_object(part);
  // The same bytes as compressed data, handed out in pieces whose size the input's length
  // chooses, under a cap small enough to be reached and with a claimed size that may lie.
  const std::size_t piece = size % 64 + 1;
  const auto chunks = [&] {
    return [&, at = std::size_t{0}](
               std::span<char> buffer) mutable -> std::expected<std::size_t, ZipError> {
      const std::size_t n = std::min({piece, buffer.size(), part.size() - at});
      std::copy_n(part.data() + at, n, buffer.data());
      at += n;
      return n;
    };
  };
  const std::uint64_t claimed = size * 7 % 4096;
  if (starts_zstd_frame(part)) (void)decompress_zstd(chunks(), std::size_t{1} << 20, claimed);
  for (const auto framing : {DeflateFraming::bare, DeflateFraming::zlib}) {
    (void)decompress_deflate(chunks(), framing, std::size_t{1} << 20, claimed);
  }
  if (size < 256) {
    (void)parse_content_type(part);
    (void)parse_relationship_id(part);
    (void)parse_uuid(part);
  }
  return 0;
}
