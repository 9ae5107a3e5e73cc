// LineMap: trace positions by (crossline, inline) pair, in a flat open-addressing table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "segy/trace.hpp"

namespace segy {

// Each slot holds a trace position plus one (0 = empty); keys are read from the traces
// themselves, so a slot costs eight bytes.
class LineMap {
 public:
  LineMap() = default;

  // Maps every pair to the position of its last trace.
  static LineMap build(std::span<const Trace> traces);

  std::optional<std::size_t> find(std::span<const Trace> traces, std::int32_t crossline_no,
                                  std::int32_t inline_no) const;

  bool empty() const noexcept { return count_ == 0; }
  std::size_t size() const noexcept { return count_; }

  // Calls `visit(position)` for every position the map holds, in slot order.
  template <class Visit>
  void for_each(Visit&& visit) const {
    for (const std::uint64_t slot : slots_) {
      if (slot != 0) visit(static_cast<std::size_t>(slot - 1));
    }
  }

 private:
  std::size_t slot_of(std::span<const Trace> traces, std::int32_t crossline_no,
                      std::int32_t inline_no) const;

  std::vector<std::uint64_t> slots_;
  std::size_t count_ = 0;
};

}  // namespace segy
