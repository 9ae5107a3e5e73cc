// Owning handles for GObject instances and other reference-counted GLib objects.
#pragma once

#include <glib-object.h>

#include <utility>

namespace quenby {

template <typename T, void (*Unref)(T*)>
class RefPtr {
 public:
  RefPtr() = default;
  // Takes over one reference the caller owns ("transfer full").
  static RefPtr adopt(T* object) noexcept { return RefPtr(object); }

  RefPtr(RefPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  RefPtr& operator=(RefPtr&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  RefPtr(const RefPtr&) = delete;
  RefPtr& operator=(const RefPtr&) = delete;
  ~RefPtr() { reset(); }

  T* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  void reset() noexcept {
    if (object_ != nullptr) Unref(std::exchange(object_, nullptr));
  }

 private:
  explicit RefPtr(T* object) noexcept : object_(object) {}
  T* object_ = nullptr;
};

namespace detail {
template <typename T>
void unref_gobject(T* object) {
  g_object_unref(object);
}
}  // namespace detail

template <typename T>
using GObjectPtr = RefPtr<T, detail::unref_gobject<T>>;

// Adds a reference to an object the caller only borrows.
template <typename T>
GObjectPtr<T> ref_gobject(T* object) {
  return GObjectPtr<T>::adopt(static_cast<T*>(g_object_ref(object)));
}

}  // namespace quenby
