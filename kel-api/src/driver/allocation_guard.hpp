// The driver's entries into the readers, where a file that needs more memory than there is
// becomes an error of that file instead of ending the process.
#pragma once

#include <expected>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/available_memory.hpp"

namespace kel3_api {

// Runs a reader's call and reports an allocation that failed in it (also a size beyond what any
// allocation can have) as kel_parsers::kNotEnoughMemory. Readers bound what a file can make them
// allocate; this is the one place for whatever a real but huge file still asks for.
template <typename Call>
auto guard_allocation(Call&& call) -> std::invoke_result_t<Call> {
  try {
    return std::forward<Call>(call)();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return std::unexpected(
      kel_geometry::ErrorReport::message(std::string(kel_parsers::kNotEnoughMemory)));
}

}  // namespace kel3_api
