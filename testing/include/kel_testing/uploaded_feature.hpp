// An upload stream as the test server reassembled it: the collection and each of its parts with
// their header, points, primitives, property values, flags, elevations, split nodes and cell
// faces, each list in the order in which its batches arrived.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kel_upload_stream.pb.h"

namespace kel_testing {

struct UploadedPoint {
  double x = 0;
  double y = 0;
  double z = 0;
  auto operator<=>(const UploadedPoint&) const = default;
};

struct UploadedProperty {
  proto::PropertyHeader header;  // as the geometry's header declared it
  // Every batch merged in arrival order: the chosen buffer member holds all values and all
  // missing flags.
  proto::PropertyBuffer values;
  std::size_t batches = 0;
  std::size_t value_count = 0;
};

struct UploadedGeometry {
  proto::Header header;
  std::vector<UploadedPoint> points;
  std::vector<std::vector<std::uint64_t>> primitives;
  std::vector<UploadedProperty> properties;  // indexed by property number
  std::map<int, std::string> flags;          // flag bytes by `proto::FlagKind` number
  proto::Float64Buffer elevation;
  std::vector<proto::FullSplitNode> split_nodes;
  std::map<std::uint64_t, std::vector<proto::CellFace>> cell_faces;  // by split-face number
  std::size_t point_batches = 0;
  std::size_t primitive_batches = 0;
  bool footer_received = false;
};

// One message of the stream: which item it was and which geometry it belonged to.
struct StreamEntry {
  proto::CreateFeatureStream::MsgCase item = proto::CreateFeatureStream::MSG_NOT_SET;
  // -1 for the collection, otherwise the index into `UploadedFeature::parts`.
  int part = -1;
};

struct UploadedFeature {
  std::int64_t id = 0;  // given by the server when the upload was stored
  UploadedGeometry collection;
  std::vector<UploadedGeometry> parts;  // in the order of their headers
  std::vector<StreamEntry> stream;
};

}  // namespace kel_testing
