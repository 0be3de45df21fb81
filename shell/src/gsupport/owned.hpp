// Owning member types for GLib and GObject references: a member of one of these types frees its
// reference when it is destroyed or reset, and `release()` hands the reference on.
#pragma once

#include <glib-object.h>

#include <memory>

namespace shell::glib {

// Calls `Free` on a non-null pointer.
template <typename T, auto Free>
struct FreeWith {
  void operator()(T* pointer) const noexcept {
    if (pointer != nullptr) Free(pointer);
  }
};

// Owns one reference to a `T`, released with `Free` (for example `Owned<GBytes, g_bytes_unref>`).
template <typename T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<T, Free>>;

// Owns one reference to a GObject.
template <typename T>
using ObjectPtr = Owned<T, g_object_unref>;

// Owns memory from g_malloc (strings and arrays).
template <typename T>
using GFreePtr = Owned<T, g_free>;

// Takes a new reference to `object` (which may be null).
template <typename T>
ObjectPtr<T> take_ref(T* object) {
  return ObjectPtr<T>(object == nullptr ? nullptr : static_cast<T*>(g_object_ref(object)));
}

// Takes over a reference the caller already holds (a function's "transfer full" result).
template <typename T>
ObjectPtr<T> adopt(T* object) {
  return ObjectPtr<T>(object);
}

}  // namespace shell::glib
