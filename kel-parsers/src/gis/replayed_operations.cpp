// Operation by operation, in the reader's order; the first failure ends the replay.
#include "replayed_operations.hpp"

#include <fmt/format.h>

namespace kel_parsers::gis_reader {
namespace {

using kel_geometry::ErrorReport;
using Failure = ReplayedOperations::Failure;

std::unexpected<Failure> malformed(std::string what) {
  return std::unexpected(Failure(Malformed{std::move(what)}));
}

// Reduces a collection call's result to whether it failed: the value, which differs by call, is
// dropped, and an error is copied into the ErrorReport case of Failure.
template <typename T>
std::expected<void, Failure> done(const std::expected<T, ErrorReport>& result) {
  if (!result) return std::unexpected(Failure(result.error()));
  return {};
}

}  // namespace

// The attributes are decoded before any state changes, so malformed ones leave the current part as
// it was. Setting points_ to 0 makes segment ends count from the new part's first point.
std::expected<void, Failure> ReplayedOperations::create(Part part,
                                                        const wire::Attributes& attributes) {
  auto decoded = from_wire(attributes);
  if (!decoded) return malformed(std::move(decoded.error().what));
  part_ = part;
  points_ = 0;
  return done(part == Part::points ? collection_.create_pointset(std::move(*decoded))
                                   : collection_.create_multi_line(std::move(*decoded)));
}

std::expected<void, Failure> ReplayedOperations::apply(const wire::PartOperation& operation) {
  using Operation = wire::PartOperation;
  switch (operation.operation_case()) {
    case Operation::kCreatePointset:
      return create(Part::points, operation.create_pointset());
    case Operation::kCreateMultiLine:
      return create(Part::lines, operation.create_multi_line());
    case Operation::kPoints: {
      const auto& xyz = operation.points().xyz();
      // Coordinates come flat, three to a point: 6 numbers push two points, from 0 and from 3,
      // while 7 are refused before any is pushed.
      if (xyz.size() % 3 != 0) return malformed("a coordinate without its point");
      for (int at = 0; at < xyz.size(); at += 3) {
        auto pushed = collection_.push_point({xyz[at], xyz[at + 1], xyz[at + 2]});
        if (!pushed) return std::unexpected(Failure(std::move(pushed.error())));
        // Counted only once the collection has taken the point, since the segment check relies on
        // this number.
        ++points_;
      }
      return {};
    }
    case Operation::kSegments: {
      const auto& ends = operation.segments().ends();
      if (ends.size() % 2 != 0) return malformed("a segment with one end");
      if (part_ != Part::lines) return malformed("a segment outside a multi-line");
      for (int at = 0; at < ends.size(); at += 2) {
        // Ends are indices from 0 into the current part: with 3 points, 0 to 2 pass and 3 is
        // refused. Segments pushed earlier in the same message stay pushed.
        if (ends[at] >= points_ || ends[at + 1] >= points_) {
          return malformed(fmt::format("a segment to point {} of {}",
                                       std::max(ends[at], ends[at + 1]), points_));
        }
        auto pushed = collection_.push_segment(kel_geometry::new_segment(ends[at], ends[at + 1]));
        if (!pushed) return std::unexpected(Failure(std::move(pushed.error())));
      }
      return {};
    }
    case Operation::kPropertyValue: {
      const auto& value = operation.property_value();
      // Property numbers count from 0, so with 2 declared properties only 0 and 1 pass.
      if (value.property() >= properties_) {
        return malformed(
            fmt::format("a value of property {} of {}", value.property(), properties_));
      }
      auto decoded = from_wire(value);
      if (!decoded) return malformed(std::move(decoded.error().what));
      return done(collection_.add_property_value(value.property(), std::move(*decoded)));
    }
    case Operation::kPartName:
      collection_.set_part_name(operation.part_name());
      return {};
    // Protobuf gives this case when no member of the oneof is set, so an empty operation is
    // refused instead of skipped.
    case Operation::OPERATION_NOT_SET:
      break;
  }
  return malformed("an operation of no kind");
}

std::expected<void, Failure> ReplayedOperations::apply(const wire::PartOperations& operations) {
  for (const wire::PartOperation& operation : operations.operations()) {
    // Operations applied before the failing one stay in the collection; nothing here takes them
    // back.
    if (auto applied = apply(operation); !applied) return applied;
  }
  return {};
}

}  // namespace kel_parsers::gis_reader
