// The test build's probes: a reader that does what a hostile file could make it do, or what the
// confinement must stop, so that the import's answer to each can be tested.
#pragma once

#include <cstdint>

namespace kel_parsers::gis_reader {

enum class Probe : std::uint64_t {
  spin = 1,               // takes processor time without end
  exhaust_memory = 2,     // allocates until an allocation fails
  stop = 3,               // stops itself, as one stopped from outside
  crash = 4,              // faults
  unknown_message = 5,    // sends a message of no kind
  oversized_message = 6,  // announces a body past the largest
  open_file = 7,          // tries to open a file itself, and reports how that went
  connect = 8,            // tries to open a network socket, and reports how that went
  wrong_header = 9,       // sends a header of a geometry kind that is none
  ask_outside = 10,       // asks for a file outside the work's folders, and relays the refusal
  stray_segment = 11,     // opens a collection and sends a segment to a point never sent
  killed_midway = 12,     // sends part of a collection, then is killed
  half_message = 13,      // sends half a message, then stops
};

// Does what `probe` says; returns only where the probe's report is its failure's text.
[[noreturn]] void run_probe(std::uint64_t probe);

}  // namespace kel_parsers::gis_reader
