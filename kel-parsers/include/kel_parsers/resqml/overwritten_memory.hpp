// Memory that a read fills whole before anything reads it: decoded archive entries, arrays and
// chunks. Zeros written first would be a second pass over memory as large as the output (and the
// first touch of fresh pages), which costs as much as the decoding itself.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kel_parsers::resqml {

// An allocator whose resize() leaves new elements default-initialised: for numbers, unset.
template <typename T>
class OverwrittenAllocator : public std::allocator<T> {
 public:
  template <typename U>
  struct rebind {
    using other = OverwrittenAllocator<U>;
  };
  OverwrittenAllocator() noexcept = default;
  template <typename U>
  OverwrittenAllocator(const OverwrittenAllocator<U>& other) noexcept : std::allocator<T>(other) {}

  template <typename U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

// Elements a read writes, every one of them, after the vector is sized.
template <typename T>
using OverwrittenVector = std::vector<T, OverwrittenAllocator<T>>;

// `bytes` made `size` long; bytes beyond its former length are unset until the caller writes
// them. Its memory is kept where it has room, so one string can serve one read after another.
inline void resize_for_overwrite(std::string& bytes, std::size_t size) {
  // The length is `size` itself, not the one the operation is handed: libstdc++ 12 hands it the
  // capacity it grew to, which may be more.
  bytes.resize_and_overwrite(size, [size](char*, std::size_t) { return size; });
}

}  // namespace kel_parsers::resqml
