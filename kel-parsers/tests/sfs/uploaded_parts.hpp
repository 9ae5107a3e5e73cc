// The parts of a feature as the Kel test server reassembled its upload stream, in the form of
// sfs_samples.hpp, so that what the server holds can be compared with what a test file describes.
#pragma once

#include <cstddef>

#include "kel_testing/uploaded_feature.hpp"
#include "sfs_samples.hpp"

namespace kel_parsers::sfs::testing {

// Turns a feature held by the test server back into ExpectedPart values, so that a test can
// compare both sides with one equality. parts_of walks the uploaded parts in order and maps the
// kind, points and primitives, and hands each property to uploaded_values, which picks the buffer
// to read by the type in the property's header. Float columns of both widths share numeric_column,
// which copies the values and the missing flags side by side.
template <typename Buffer, typename Value>
kel_geometry::NumericColumn<Value> numeric_column(const Buffer& buffer) {
  kel_geometry::NumericColumn<Value> column;
  column.values.assign(buffer.floats().begin(), buffer.floats().end());
  column.missing.assign(buffer.missing().begin(), buffer.missing().end());
  return column;
}

// The header's type alone decides which buffer is read and which column type comes back, so a
// property sent under another type compares unequal even if its numbers match.
inline kel_geometry::PropertyData uploaded_values(const kel_testing::UploadedProperty& property) {
  const auto& values = property.values;
  switch (property.header.tpe()) {
    case proto::Int: {
      kel_geometry::NumericColumn<std::int64_t> column;
      column.values.assign(values.ints().ints().begin(), values.ints().ints().end());
      column.missing.assign(values.ints().missing().begin(), values.ints().missing().end());
      return column;
    }
    case proto::Float64:
      return numeric_column<proto::Float64Buffer, double>(values.floats());
    case proto::Float32:
      return numeric_column<proto::Float32Buffer, float>(values.floats32());
    case proto::Bool: {
      kel_geometry::OptionalColumn<bool> column;
      // Values and missing flags are parallel, so one index reads both. A missing row becomes an
      // empty optional and its stored value is dropped, unlike in the numeric columns, which keep
      // both.
      for (int i = 0; i < values.bools().bools_size(); ++i) {
        if (values.bools().missing(i)) {
          column.emplace_back();
        } else {
          column.emplace_back(values.bools().bools(i));
        }
      }
      return column;
    }
    case proto::String: {
      kel_geometry::OptionalColumn<std::string> column;
      for (int i = 0; i < values.strings().strings_size(); ++i) {
        if (values.strings().missing(i)) {
          column.emplace_back();
        } else {
          column.emplace_back(values.strings().strings(i));
        }
      }
      return column;
    }
    default:
      // Another type gives an integer column without rows, which cannot equal an expected column
      // that has some.
      return kel_geometry::NumericColumn<std::int64_t>{};
  }
}

inline std::vector<ExpectedPart> parts_of(const kel_testing::UploadedFeature& feature) {
  std::vector<ExpectedPart> parts;
  for (const auto& uploaded : feature.parts) {
    ExpectedPart part;
    switch (uploaded.header.feature_type()) {
      case proto::PointSet:
        part.kind = PartKind::PointSet;
        break;
      case proto::MultiLine:
        part.kind = PartKind::MultiLine;
        break;
      case proto::Tin:
        part.kind = PartKind::Tin;
        break;
      default:
        // Feature types not listed above also end up here as Tetrahedral.
        part.kind = PartKind::Tetrahedral;
        break;
    }
    for (const auto& p : uploaded.points) part.points.push_back({p.x, p.y, p.z});
    part.primitives = uploaded.primitives;
    for (const auto& property : uploaded.properties) {
      part.properties.push_back({property.header.name(), uploaded_values(property)});
    }
    // The part is moved from here, so nothing may be added to it after this line.
    parts.push_back(std::move(part));
  }
  return parts;
}

}  // namespace kel_parsers::sfs::testing
