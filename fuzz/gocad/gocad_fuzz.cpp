// Feeds arbitrary bytes to the GOCAD grammar: record batches over chunks, the keyword readers,
// colour values and the side-file decoders. Nothing a file holds may crash them. The header
// inspection, which reads from a source a window at a time, has a target of its own.
//
// Each input is read once, the way its type line says the import reads it: a stratigraphic grid
// through its header batches, any other object in plain batches.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kel_parsers/gocad/color.hpp"
#include "kel_parsers/gocad/file_type.hpp"
#include "kel_parsers/gocad/grid_properties.hpp"
#include "kel_parsers/gocad/mesh_properties.hpp"
#include "kel_parsers/gocad/record_stream.hpp"
#include "kel_parsers/gocad/side_files.hpp"

namespace {

using namespace kel_parsers;
using namespace kel_parsers::gocad;

// Vertices, atoms, elements and value lines are the bulk of a real file; the keyword readers
// have nothing to take from them, and a display text for each would be most of the run.
bool is_header_record(const GocadRecord& record) {
  return !std::holds_alternative<records::Vertex>(record) &&
         !std::holds_alternative<records::Atom>(record) &&
         !std::holds_alternative<records::Triangle>(record) &&
         !std::holds_alternative<records::Tetrahedron>(record) &&
         !std::holds_alternative<records::LineSegment>(record) &&
         !std::holds_alternative<records::PropertyRecord>(record);
}

bool is_sgrid(std::string_view text) {
  const auto line = parse_gocad_type_line(text);
  return line && line->value.type == GocadFileType::SGrid;
}

// The keyword readers' state over one pass through the records, kept across batches as the
// header inspection and the import keep it.
class Keywords {
 public:
  void apply(const std::vector<GocadRecord>& records) {
    for (const auto& record : records) {
      if (!is_header_record(record)) continue;
      (void)apply_header_record(record, ZAxisChoice::NotTemporal, voxet_);
      (void)apply_header_record(record, ZAxisChoice::Unspecified, sgrid_);
      (void)read_grid_property_record(record, blocks_);
      (void)apply_mesh_property_record(record, decls_);
      (void)split_face_header_of(record);
      (void)to_split_node_entry(record);
      (void)display_text(record);
    }
    (void)find_header_color(records);
    (void)find_points_file(records);
  }

  // Once per pass, not per batch: a region flags read sets up a 1 MiB piece, and an input of
  // many short batches would spend its time there.
  void finish() {
    (void)check_mesh_property_declarations(decls_);
    (void)mesh_property_descriptors(decls_);
    (void)grid_property_descriptors(blocks_, GocadFileType::GSurf2D, PropAlignment::Cells);
    if (auto regions = voxet_.has_regions(); regions && *regions) {
      const std::vector<std::byte> flags(64, std::byte{1});
      SpanSource source(flags);
      (void)read_region_flags(source, voxet_);
    }
  }

 private:
  GocadGeomInfo voxet_ = GocadGeomInfo::create(GocadFileType::Voxet);
  GocadGeomInfo sgrid_ = GocadGeomInfo::create(GocadFileType::SGrid);
  std::vector<GridPropertyHeader> blocks_;
  MeshPropertyDecls decls_;
};

// Like the import, only the header's batch stops in front of the geometry: asking again would
// stop at the same record without reading it.
void read_batches(std::string_view text, std::size_t cut, bool header, Keywords& keywords) {
  RecordStream stream(1 << 16);
  bool stop_before_geometry = cut % 2 == 0;
  for (const auto chunk : {text.substr(0, cut), text.substr(cut)}) {
    if (!stream.append(chunk)) return;
    for (int guard = 0; guard < 1'000'000; ++guard) {
      auto batch =
          header ? stream.next_sgrid_header_batch() : stream.next_batch(stop_before_geometry);
      if (!batch) return;
      keywords.apply(batch->records);
      if (batch->end == BatchEnd::input_used) break;
      stop_before_geometry = false;
    }
  }
  stream.finish();
  for (int guard = 0; guard < 1'000'000 && !stream.exhausted(); ++guard) {
    auto batch = stream.next_batch(false);
    if (!batch) return;
    keywords.apply(batch->records);
  }
}

void stream_records(std::string_view text, std::size_t cut, bool header) {
  Keywords keywords;
  read_batches(text, cut, header, keywords);
  keywords.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  stream_records(text, cut, is_sgrid(text));

  (void)parse_color(text.substr(0, 64));

  const auto bytes = std::as_bytes(std::span(data, size));
  (void)read_be_u32_values(bytes);
  (void)read_i16_values(bytes);
  const auto sink_points =
      [](std::span<const kel_geometry::Point>) -> std::expected<void, kel_geometry::ErrorReport> {
    return {};
  };
  SpanSource points(bytes);
  (void)read_points(points, size / 12, false, sink_points);
  return 0;
}
