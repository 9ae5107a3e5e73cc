// LineMap: trace positions by (crossline, inline) pair, in a flat open-addressing table.
#include "segy/line_map.hpp"

#include <bit>

namespace segy {
namespace {

std::uint64_t hash_pair(std::int32_t crossline_no, std::int32_t inline_no) {
  // splitmix64 finaliser: neighbouring line numbers land far apart.
  std::uint64_t x = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(crossline_no)) << 32) |
                    static_cast<std::uint32_t>(inline_no);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}

}  // namespace

// Each slot holds a trace position plus one, so 0 can mean empty. A repeated pair overwrites its
// slot, so the last trace with that pair wins and the count grows only for distinct pairs. For 100
// traces, max(16, 200) rounds up to 256 slots.
LineMap LineMap::build(std::span<const Trace> traces) {
  LineMap map;
  // At most half full, so probe runs stay short.
  map.slots_.assign(std::bit_ceil(std::max<std::size_t>(16, traces.size() * 2)), 0);
  for (std::size_t position = 0; position < traces.size(); ++position) {
    const Trace& trace = traces[position];
    const std::size_t slot = map.slot_of(traces, trace.crossline_no, trace.inline_no);
    if (map.slots_[slot] == 0) ++map.count_;
    map.slots_[slot] = position + 1;
  }
  return map;
}

// Linear probing that returns either the pair's slot or the empty slot where it would go. The
// table stores positions only, so the traces must be the ones it was built from. The mask needs a
// power-of-two size, and the loop ends because some slot is always empty.
std::size_t LineMap::slot_of(std::span<const Trace> traces, std::int32_t crossline_no,
                             std::int32_t inline_no) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash_pair(crossline_no, inline_no) & mask;
  while (slots_[slot] != 0) {
    const Trace& held = traces[slots_[slot] - 1];
    if (held.crossline_no == crossline_no && held.inline_no == inline_no) return slot;
    slot = (slot + 1) & mask;
  }
  return slot;
}

std::optional<std::size_t> LineMap::find(std::span<const Trace> traces, std::int32_t crossline_no,
                                         std::int32_t inline_no) const {
  // Without slots the mask would wrap to all ones and probing would index an empty vector.
  if (slots_.empty()) return std::nullopt;
  const std::uint64_t slot = slots_[slot_of(traces, crossline_no, inline_no)];
  if (slot == 0) return std::nullopt;
  return static_cast<std::size_t>(slot - 1);
}

}  // namespace segy
