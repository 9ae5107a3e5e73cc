// The requests of the probe reader, a reader program of the shared mechanism with no library of
// its own: what it was handed, and the ways it spends processor time and memory.
#pragma once

#include <cstdint>

#include "reader_process/child/exit_statuses.hpp"
#include "reader_process/protocol.hpp"

namespace kel_parsers::reader_process::probe {

inline constexpr ReaderNames kNames{"kq-probe-reader", "kq-probe-forks", "probe reader",
                                    Head{0x5052514b, 1}};  // "KQRP"

enum class Ask : std::uint32_t {
  // Reply: the descriptors it held below kMostDescriptorsLooked when it started (std::int32_t
  // each, rising), then the inode of each handed one (std::uint64_t), in the order handed.
  descriptors = 1,
  // Spins until it has taken `value` seconds of processor time, then ends with kSpunOut.
  spin = 2,
  // Takes and touches `value` bytes; reply: empty.
  take_memory = 3,
};

inline constexpr int kMostDescriptorsLooked = 64;
// Its own exit statuses.
inline constexpr int kSpunOut = child::exit_status::kFirstOfAKind;
inline constexpr int kNoMemory = child::exit_status::kFirstOfAKind + 1;

}  // namespace kel_parsers::reader_process::probe
